// The records of the arrival-time side: one stop-to-stop travel record of one method (EtaRecord),
// and the fused forecast of one vehicle (EtaForecast) with its list of stops ahead (StopEta).
//
// Times are seconds since the epoch, nanoseconds and machine id. The fusion reads travel times as
// endTime - beginTime in whole seconds (nanoseconds do not enter) and counts expire from endTime.
// The type strings are the contract between the producers, the fusion and the forecast sinks:
// change none without changing every one of them.
#pragma once

#include "platform/runtime/Tuple.h"

namespace com::orvik::qrl::pendar::lumo::main {

// One travel record over the link beginStop -> endStop, written by the measured, predicted and
// timetable producers. Within a link the fusion keeps one record per (datedVehicleJourneyRef,
// methodId), the last to arrive. journeyShapeInJourneyPattern_ID is -1 and shapeVersionTime 0 when
// the record belongs to no shape (always so for the timetable producer). beginTime is the departure
// from beginStop, endTime the arrival at endStop; expire is whole seconds counted from endTime;
// confidence is the producer's own trust, the base of the record's weight (<= 0 weighs nothing).
struct EtaRecord : FLQ::TupleBase<EtaRecord> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring journeyPatternRef;
  FLQ::int64 journeyShapeInJourneyPattern_ID = -1;
  FLQ::uint64 shapeVersionTime = 0;
  FLQ::uint32 methodId = 0;
  FLQ::ustring beginStop;
  FLQ::ustring endStop;
  FLQ::timestamp beginTime;
  FLQ::timestamp endTime;
  FLQ::uint32 expire = 0;
  FLQ::float32 confidence = 0;
  FLQ_TUPLE(EtaRecord,
            "tuple<ustring datedVehicleJourneyRef,ustring journeyPatternRef,"
            "int64 journeyShapeInJourneyPattern_ID,uint64 shapeVersionTime,uint32 methodId,"
            "ustring beginStop,ustring endStop,timestamp beginTime,timestamp endTime,"
            "uint32 expire,float32 confidence>",
            datedVehicleJourneyRef, journeyPatternRef, journeyShapeInJourneyPattern_ID,
            shapeVersionTime, methodId, beginStop, endStop, beginTime, endTime, expire, confidence)
};

// One stop ahead of a vehicle: seq 1 for the first stop ahead, then 2, 3, ... in journey order.
// The fusion writes depart equal to arrive, both with the machine id of the position time, and a
// confidence rounded to single precision.
struct StopEta : FLQ::TupleBase<StopEta> {
  FLQ::ustring stop;
  FLQ::int32 seq = 0;
  FLQ::timestamp arrive;
  FLQ::timestamp depart;
  FLQ::float64 confidence = 0;
  FLQ_TUPLE(StopEta,
            "tuple<ustring stop,int32 seq,timestamp arrive,timestamp depart,float64 confidence>",
            stop, seq, arrive, depart, confidence)
};

// The fused forecast of one vehicle at one of its positions: offset (metres along its shape) and
// time of that position, forecastTime the wall clock when the fusion computed it, eta the stops
// ahead in journey order (never empty in an emitted forecast).
struct EtaForecast : FLQ::TupleBase<EtaForecast> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::ustring vehicle;
  FLQ::float64 offset = 0;
  FLQ::timestamp time;
  FLQ::timestamp forecastTime;
  FLQ::list<StopEta> eta;
  FLQ_TUPLE(EtaForecast,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
            "float64 offset,timestamp time,timestamp forecastTime,list<tuple<ustring stop,"
            "int32 seq,timestamp arrive,timestamp depart,float64 confidence>> eta>",
            datedVehicleJourneyRef, dataFrameRef, vehicle, offset, time, forecastTime, eta)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
