// Reading date-time texts as timestamps. Safe from any thread.
#pragma once

#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"

namespace FLQ::Functions::Time {

enum TimestampFormat {
  // "YYYY-MM-DD hh:mm:ss.mmm": four-digit year, two-digit month, day, hours, minutes and seconds
  // and
  // three-digit milliseconds, the fields separated by any one character that is not a digit
  // ("2013-05-06T10:00:00.500" or "2013_05_06_10_00_00_500").
  YYYY_MM_DD_hh_mm_ss_mmm,
};

// The instant that `text`, a local time of the zone `zone`, denotes. Zones: "UTC", and "UTC"
// followed by a sign and hh:mm in the POSIX sense, where the offset is what is added to the local
// time to get UTC ("UTC-02:00" is two hours east of Greenwich, so 12:00 there is 10:00 UTC). Every
// field is range-checked (months 1-12, the days of that month, hours 0-23, minutes and seconds
// 0-59); a text or zone that does not fit throws FLQRuntimeInvalidArgumentException.
timestamp toTimestamp(TimestampFormat format, const rstring& text, const rstring& zone);

}  // namespace FLQ::Functions::Time
