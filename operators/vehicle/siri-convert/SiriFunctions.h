// Functions of the SIRI conversion: reading ISO 8601 date-times, the city rectangle, the at-stop
// flag and the freshness test. All are reentrant; withinTime and getTS change only what they are
// given.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Reads `time`, an ISO 8601 date-time "YYYY-MM-DDThh:mm:ss[.f{1,3}]" followed by "Z" (UTC), by an
// offset "+hh:mm"/"-hh:mm", or by nothing (read as UTC). Every form is held to the same pattern and
// to calendar ranges (months, days of the month, hours 0-23, minutes and seconds 0-59). On success
// sets `ts` and returns true; otherwise logs BQRZW0007E (source "SiriHandler::getTS") with `field`,
// the text ("''" when blank), `dvjRef` and `frameRef` ("''" when blank), leaves `ts` and returns
// false.
bool getTS(const FLQ::rstring& time, const FLQ::rstring& field, const FLQ::ustring& dvjRef,
           const FLQ::ustring& frameRef, FLQ::timestamp& ts);

// Pads the fraction of seconds of `time` to three digits: appends ".000" without a ".", "000" after
// a final ".", "00" or "0" after one or two fraction digits; three or more are left as they are.
void appendMillseconds(FLQ::rstring& time);

// True when rect[1] <= latitude <= rect[0] and rect[3] <= longitude <= rect[2] (north, south, east,
// west, in degrees); NaN anywhere gives false.
bool isInCityRect(FLQ::float64 latitude, FLQ::float64 longitude,
                  const FLQ::blist<FLQ::float64, 4>& rect);

// True for "true" and "yes" in any letter case; nothing is trimmed.
bool toBoolean(const FLQ::rstring& v);

// The freshness test over all vehicles. With `threshold` -1: true, nothing changes. Otherwise, with
// s the whole seconds of `thisTs`: a newer s becomes `mostRecentTs` and passes; an older or equal
// one passes when it lags `mostRecentTs` by at most `threshold` seconds. An equal s passes: buses
// report at the same second; a bus's own repeat is told by its last accepted time instead.
bool withinTime(FLQ::int64& mostRecentTs, const FLQ::timestamp& thisTs, FLQ::int64 threshold);

// True when the whole seconds of `thisTs` lie more than `maxLeadSeconds` after `nowSeconds` (the
// runtime clock); false with `maxLeadSeconds` -1 (no guard) and where now + lead overflows.
bool leadsClock(const FLQ::timestamp& thisTs, FLQ::int64 nowSeconds, FLQ::int64 maxLeadSeconds);

}  // namespace com::orvik::qrl::pendar::lumo::main
