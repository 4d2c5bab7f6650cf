// A fused forecast together with the projected position it rests on: the operations-center
// denormaliser emits it, the operations-center database sink stores it. Attributes 0-6 are those
// of EtaForecast, 7-20 those of ProjectedActivityRow from recordTime on (names, types and order
// unchanged); the three references both carry stand once, at the head.
#pragma once

#include "operators/eta/records/EtaRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

struct DenormalizedForecast : FLQ::TupleBase<DenormalizedForecast> {
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;
  FLQ::ustring vehicle;
  FLQ::float64 offset = 0;
  FLQ::timestamp time;
  FLQ::timestamp forecastTime;
  FLQ::list<StopEta> eta;
  FLQ::timestamp recordTime;
  FLQ::float64 rawLongitude = 0;
  FLQ::float64 rawLatitude = 0;
  FLQ::float64 projectedLongitude = 0;
  FLQ::float64 projectedLatitude = 0;
  FLQ::float64 projectedOffset = 0;
  FLQ::float64 distance = 0;
  FLQ::rstring atStop;
  FLQ::float64 speed = 0;
  FLQ::rstring onRoute;
  FLQ::rstring delay;
  FLQ::rstring validFlag;
  FLQ::rstring timeOffset;
  FLQ::ustring nearestStopID;
  FLQ_TUPLE(DenormalizedForecast,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
            "float64 offset,timestamp time,timestamp forecastTime,list<tuple<ustring stop,"
            "int32 seq,timestamp arrive,timestamp depart,float64 confidence>> eta,"
            "timestamp recordTime,float64 rawLongitude,float64 rawLatitude,"
            "float64 projectedLongitude,float64 projectedLatitude,float64 projectedOffset,"
            "float64 distance,rstring atStop,float64 speed,rstring onRoute,rstring delay,"
            "rstring validFlag,rstring timeOffset,ustring nearestStopID>",
            datedVehicleJourneyRef, dataFrameRef, vehicle, offset, time, forecastTime, eta,
            recordTime, rawLongitude, rawLatitude, projectedLongitude, projectedLatitude,
            projectedOffset, distance, atStop, speed, onRoute, delay, validFlag, timeOffset,
            nearestStopID)
};

}  // namespace com::orvik::qrl::pendar::lumo::main
