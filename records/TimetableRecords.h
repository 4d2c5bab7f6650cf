// Records of the daily production-timetable cycle: the service-day trigger, the timetable rows, the
// dated vehicle journeys assembled from them, the load monitor and status, and the parameter
// records of the timetable messages.
//
// Text references (datedVehicleJourneyRef, journeyPatternRef, stopRef, date) are opaque and
// compared by exact code-point equality. An aimed time whose seconds are 0 counts as missing,
// whatever its nanoseconds.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// The service date of one daily refresh; also the parameter record ({0} = date) of the date
// messages BQRZW0055E, BQRZW0100I, BQRZW0101I and BQRZW0102E.
struct DateTrigger : FLQ::TupleBase<DateTrigger> {
  FLQ::ustring date;
  FLQ_TUPLE(DateTrigger, "tuple<ustring date>", date)
};

// One row of the timetable query: one call of a dated vehicle journey.
// stopSeq is not read: calls stay in the order their rows arrive.
struct PTTCallRow : FLQ::TupleBase<PTTCallRow> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::ustring journeyPatternRef;
  FLQ::int32 stopCount = 0;
  FLQ::int32 stopSeq = 0;
  FLQ::ustring stopRef;
  FLQ::timestamp aimedArrivalTime;
  FLQ::timestamp aimedDepartureTime;
  FLQ_TUPLE(PTTCallRow,
            "tuple<ustring datedVehicleJourneyRef,ustring date,ustring journeyPatternRef,"
            "int32 stopCount,int32 stopSeq,ustring stopRef,timestamp aimedArrivalTime,"
            "timestamp aimedDepartureTime>",
            datedVehicleJourneyRef, date, journeyPatternRef, stopCount, stopSeq, stopRef,
            aimedArrivalTime, aimedDepartureTime)
};

// One call of a dated vehicle journey.
// Validation rule: an aimed arrival for every call but the first, an aimed departure for every call
// but the last.
struct DatedCall : FLQ::TupleBase<DatedCall> {
  FLQ::ustring stopRef;
  FLQ::timestamp aimedArrivalTime;
  FLQ::timestamp aimedDepartureTime;
  FLQ_TUPLE(DatedCall,
            "tuple<ustring stopRef,timestamp aimedArrivalTime,timestamp aimedDepartureTime>",
            stopRef, aimedArrivalTime, aimedDepartureTime)
};

// One timetabled trip on one service date, its calls in the order their rows arrived.
// Validation rule: at least two calls, aimed times within the service day, and the stop sequence
// that the first two agreeing journeys of the same journey pattern in the same load share.
struct DatedVehicleJourney : FLQ::TupleBase<DatedVehicleJourney> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ::ustring journeyPatternRef;
  FLQ::list<DatedCall> datedCall;
  FLQ_TUPLE(DatedVehicleJourney,
            "tuple<ustring datedVehicleJourneyRef,ustring date,ustring journeyPatternRef,"
            "list<tuple<ustring stopRef,timestamp aimedArrivalTime,timestamp aimedDepartureTime>> "
            "datedCall>",
            datedVehicleJourneyRef, date, journeyPatternRef, datedCall)
};

// A journey under assembly, keyed by DatedJourneyKey.
// Assembly rule: opened with the first row's stopCount; every row appends its call; complete when
// it holds exactly stopCount calls (never for stopCount <= 0); any punctuation drops the open ones.
struct PTTJourneyAccumulator : FLQ::TupleBase<PTTJourneyAccumulator> {
  FLQ::int32 stopCount = 0;
  FLQ::list<DatedCall> datedCall;
  FLQ_TUPLE(PTTJourneyAccumulator,
            "tuple<int32 stopCount,list<tuple<ustring stopRef,timestamp aimedArrivalTime,"
            "timestamp aimedDepartureTime>> datedCall>",
            stopCount, datedCall)
};

// The identity of a dated journey: a map key (journey assembly, waiting journeys of the shape
// constructor) and the parameter record of BQRZW0056E.
struct DatedJourneyKey : FLQ::TupleBase<DatedJourneyKey> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring date;
  FLQ_TUPLE(DatedJourneyKey, "tuple<ustring datedVehicleJourneyRef,ustring date>",
            datedVehicleJourneyRef, date)
};

// The load monitor of one timetable load.
// Monitor rule: responseStatus true / responseCode 0 from the first journey until the first
// rejection, then false / -1; responseError holds the last rejection's message id; reset to the
// default record at every punctuation.
struct PTTMonitorReport : FLQ::TupleBase<PTTMonitorReport> {
  FLQ::ustring date;
  FLQ::timestamp responseTime;
  FLQ::boolean responseStatus = false;
  FLQ::int32 responseCode = 0;
  FLQ::rstring responseError;
  FLQ::uint64 vjCount = 0;
  FLQ::uint64 badCount = 0;
  FLQ_TUPLE(PTTMonitorReport,
            "tuple<ustring date,timestamp responseTime,boolean responseStatus,int32 responseCode,"
            "rstring responseError,uint64 vjCount,uint64 badCount>",
            date, responseTime, responseStatus, responseCode, responseError, vjCount, badCount)
};

// The parameter record of the load summary message BQRZW0053I.
struct PTTMonitorCounts : FLQ::TupleBase<PTTMonitorCounts> {
  FLQ::ustring date;
  FLQ::rstring responseError;
  FLQ::uint64 vjCount = 0;
  FLQ::uint64 badCount = 0;
  FLQ_TUPLE(PTTMonitorCounts,
            "tuple<ustring date,rstring responseError,uint64 vjCount,uint64 badCount>", date,
            responseError, vjCount, badCount)
};

// The date and success flag of a timetable load or refresh.
struct PTTLoadStatus : FLQ::TupleBase<PTTLoadStatus> {
  FLQ::ustring date;
  FLQ::boolean status = false;
  FLQ_TUPLE(PTTLoadStatus, "tuple<ustring date,boolean status>", date, status)
};

// responseCode of a load report whose load did not complete (its PTTLoadStatus said failure): its
// counts cover only the journeys read before the failure. Rejections alone give -1.
constexpr FLQ::int32 kLoadFailedCode = -2;

// The outcome of one day's refresh, as the refresh-completion counter closes it and refresh_result
// records it: whether every journey of a complete load was rejected or stored, and the counts.
struct RefreshOutcome : FLQ::TupleBase<RefreshOutcome> {
  FLQ::ustring date;
  FLQ::boolean status = false;
  FLQ::uint64 totalDVJ = 0;     // journeys of the load
  FLQ::uint64 badDVJ = 0;       // rejected by the validation
  FLQ::uint64 pttOnlyDVJ = 0;   // assigned to an existing shape
  FLQ::uint64 pttShapeDVJ = 0;  // new shape requested
  FLQ::uint64 failedDVJ = 0;    // of those, not stored in the database
  FLQ::uint64 refusedDVJ = 0;   // refused by the shape constructor: no shape can be built
  FLQ_TUPLE(RefreshOutcome,
            "tuple<ustring date,boolean status,uint64 totalDVJ,uint64 badDVJ,uint64 pttOnlyDVJ,"
            "uint64 pttShapeDVJ,uint64 failedDVJ,uint64 refusedDVJ>",
            date, status, totalDVJ, badDVJ, pttOnlyDVJ, pttShapeDVJ, failedDVJ, refusedDVJ)
};

// The parameter record of BQRZW0034E (stop list differs from the journey pattern's).
struct JourneyPatternOfJourney : FLQ::TupleBase<JourneyPatternOfJourney> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring journeyPatternRef;
  FLQ_TUPLE(JourneyPatternOfJourney,
            "tuple<ustring datedVehicleJourneyRef,ustring journeyPatternRef>",
            datedVehicleJourneyRef, journeyPatternRef)
};

// The parameter record of BQRZW0035E and BQRZW0036E (missing aimed arrival / departure).
struct StopOfJourney : FLQ::TupleBase<StopOfJourney> {
  FLQ::ustring stopRef;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ_TUPLE(StopOfJourney, "tuple<ustring stopRef,ustring datedVehicleJourneyRef>", stopRef,
            datedVehicleJourneyRef)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
