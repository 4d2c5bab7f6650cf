// xs:duration texts (day-time durations such as "-PT45S" or "P1DT2H30M") as signed microseconds.
//
// Accepted: an optional sign ("-" negates; blanks may follow a sign), "P", then items of decimal
// digits with an optional fraction and one designator: "D" before "T", "H", "M", "S" after it.
// Items may repeat and come in any order; each adds its own amount, fractions finer than a
// microsecond are truncated. Trailing white space is ignored.
//
// Refused with FLQ::FLQRuntimeInvalidArgumentException (the message quotes the text):
//  - years and months ("M,Y not supported xs:time duration '...'");
//  - anything else that is not of the form above, including digits without a designator
//    ("invalid xs:time format '...'");
//  - items with more than 18 digits after the point or whose digits, read as one integer, leave the
//    signed 64-bit range, and results beyond that range
//    ("xs:time duration out of range '...'").
// When the application trace level is above 0 the message is also traced before the throw.
//
// Stateless; callable from any thread.
#pragma once

#include <string>

#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace EXT {

FLQ::int64 xstimeToMicroseconds(const FLQ::rstring& date);
// Same, on the UTF-8 text of `date`.
FLQ::int64 xstimeToMicroseconds(const FLQ::ustring& date);

}  // namespace EXT
