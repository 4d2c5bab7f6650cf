// Parameters of the lines that say reports dropped for their recorded time: BQRZW0107E (a report
// ahead of the clock), BQRZW0009E (a count of them), BQRZW0010E (a repeat of a vehicle's last
// accepted report) and BQRZW0011E (a count of them). Times are the report's own text and the
// runtime clock in ISO 8601 UTC.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct AheadParam : FLQ::TupleBase<AheadParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::rstring time;
  FLQ::int64 maxLeadSeconds = 0;
  FLQ::rstring clock;
  FLQ_TUPLE(AheadParam,
            "tuple<ustring vehicle,ustring datedVehicleJourneyRef,rstring time,"
            "int64 maxLeadSeconds,rstring clock>",
            vehicle, datedVehicleJourneyRef, time, maxLeadSeconds, clock)
};

struct AheadCountParam : FLQ::TupleBase<AheadCountParam> {
  FLQ::int64 count = 0;
  FLQ::int64 maxLeadSeconds = 0;
  FLQ::int64 seconds = 0;  // the time the count covers
  FLQ::ustring vehicle;    // of the last one
  FLQ::rstring time;
  FLQ_TUPLE(AheadCountParam,
            "tuple<int64 count,int64 maxLeadSeconds,int64 seconds,ustring vehicle,rstring time>",
            count, maxLeadSeconds, seconds, vehicle, time)
};

struct RepeatParam : FLQ::TupleBase<RepeatParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::rstring time;
  FLQ_TUPLE(RepeatParam, "tuple<ustring vehicle,ustring datedVehicleJourneyRef,rstring time>",
            vehicle, datedVehicleJourneyRef, time)
};

struct RepeatCountParam : FLQ::TupleBase<RepeatCountParam> {
  FLQ::int64 count = 0;
  FLQ::int64 seconds = 0;  // the time the count covers
  FLQ::ustring vehicle;    // of the last one
  FLQ::rstring time;
  FLQ_TUPLE(RepeatCountParam, "tuple<int64 count,int64 seconds,ustring vehicle,rstring time>",
            count, seconds, vehicle, time)
};

}  // namespace siriHandler
