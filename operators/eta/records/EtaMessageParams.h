// Parameter records of the arrival-time operators' catalogue messages: their attributes fill the
// placeholders {0}, {1}, ... in order. Times are in the runtime's text form (FLQ::toText).
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// BQRZW0106E: a timetable link whose aimed arrival precedes its aimed departure.
struct NegativeLinkParam : FLQ::TupleBase<NegativeLinkParam> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring arrival;
  FLQ::ustring endStop;
  FLQ::ustring departure;
  FLQ::ustring beginStop;
  FLQ_TUPLE(NegativeLinkParam,
            "tuple<ustring datedVehicleJourneyRef,ustring arrival,ustring endStop,"
            "ustring departure,ustring beginStop>",
            datedVehicleJourneyRef, arrival, endStop, departure, beginStop)
};

// BQRZW0107E: the first position of a vehicle dropped for lying too far ahead of lumo's clock
// (the machine's, or the clock file's). Times in ISO 8601 UTC.
struct FuturePositionParam : FLQ::TupleBase<FuturePositionParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring time;
  FLQ::int64 maxLeadSeconds = 0;
  FLQ::ustring wallClock;
  FLQ::rstring leadSeconds;  // by how much `time` leads the clock
  FLQ::rstring setting;      // the name of the setting that bounds the lead
  FLQ_TUPLE(FuturePositionParam,
            "tuple<ustring vehicle,ustring datedVehicleJourneyRef,ustring time,"
            "int64 maxLeadSeconds,ustring wallClock,rstring leadSeconds,rstring setting>",
            vehicle, datedVehicleJourneyRef, time, maxLeadSeconds, wallClock, leadSeconds, setting)
};

// BQRZW0108E: the count of a vehicle's further positions dropped for the same reason.
struct FuturePositionCountParam : FLQ::TupleBase<FuturePositionCountParam> {
  FLQ::ustring vehicle;
  FLQ::int64 count = 0;
  FLQ::int64 maxLeadSeconds = 0;
  FLQ::int64 seconds = 0;
  FLQ_TUPLE(FuturePositionCountParam,
            "tuple<ustring vehicle,int64 count,int64 maxLeadSeconds,int64 seconds>", vehicle, count,
            maxLeadSeconds, seconds)
};

// BQRZW0109E: a position the forecast library failed to take for a reason other than its checks.
struct UpdateFailureParam : FLQ::TupleBase<UpdateFailureParam> {
  FLQ::ustring vehicle;
  FLQ::ustring journeyPatternRef;
  FLQ::ustring reason;
  FLQ_TUPLE(UpdateFailureParam, "tuple<ustring vehicle,ustring journeyPatternRef,ustring reason>",
            vehicle, journeyPatternRef, reason)
};

// BQRZW0110E: the sweep of inactive vehicles failed after a position's forecast was made.
struct SweepFailureParam : FLQ::TupleBase<SweepFailureParam> {
  FLQ::ustring reason;
  FLQ::ustring vehicle;
  FLQ_TUPLE(SweepFailureParam, "tuple<ustring reason,ustring vehicle>", reason, vehicle)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
