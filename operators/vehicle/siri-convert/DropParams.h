// Parameters of the lines that say reports dropped for their recorded time: BQRZW0107E (a report
// ahead of the clock), BQRZW0009E (a count of them), BQRZW0010E (a repeat of a vehicle's last
// accepted report) and BQRZW0011E (a count of them). In BQRZW0107E both times are in ISO 8601 UTC;
// the count lines give the report's own time text.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct AheadParam : FLQ::TupleBase<AheadParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::rstring time;  // the recorded time, in UTC
  FLQ::int64 maxLeadSeconds = 0;
  FLQ::rstring clock;        // lumo's clock, in UTC
  FLQ::rstring leadSeconds;  // by how much the recorded time leads the clock
  FLQ::rstring setting;      // the name of the setting that bounds the lead
  FLQ_TUPLE(AheadParam,
            "tuple<ustring vehicle,ustring datedVehicleJourneyRef,rstring time,"
            "int64 maxLeadSeconds,rstring clock,rstring leadSeconds,rstring setting>",
            vehicle, datedVehicleJourneyRef, time, maxLeadSeconds, clock, leadSeconds, setting)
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
  FLQ::ustring mostRepeated;  // "bus-4 (3), bus-2 (2)": the vehicles with the most drops
  FLQ_TUPLE(RepeatCountParam,
            "tuple<int64 count,int64 seconds,ustring vehicle,rstring time,ustring mostRepeated>",
            count, seconds, vehicle, time, mostRepeated)
};

}  // namespace siriHandler
