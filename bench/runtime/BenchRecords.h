// The records the runtime benchmark sends: a small one of three numbers, and the system's own
// VehicleActivity and ProjectedActivityRow filled as a feed in the field fills them (a journey
// reference and a time text too long for a string's inline buffer).
#pragma once

#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/runtime/Tuple.h"

namespace lumobench {

struct Small : FLQ::TupleBase<Small> {
  FLQ::int64 vehicle = 0;
  FLQ::float64 offset = 0;
  FLQ::int32 seq = 0;
  FLQ_TUPLE(Small, "tuple<int64 vehicle,float64 offset,int32 seq>", vehicle, offset, seq)
};

// Record number `i` of type T.
template <class T>
T sample(int i);

template <>
inline Small sample<Small>(int i) {
  Small s;
  s.vehicle = 1000 + i;
  s.offset = 12.5 * i;
  s.seq = i;
  return s;
}

template <>
inline siriHandler::VehicleActivity sample<siriHandler::VehicleActivity>(int i) {
  siriHandler::VehicleActivity a;
  a.recordTime = FLQ::timestamp(1797192000 + i, 250000000);
  a.validTime = FLQ::timestamp(1797192060 + i, 250000000);
  a.lineRef = "11";
  a.directionRef = "1";
  a.journeyPatternRef = "JP11";
  a.datedVehicleJourneyRef = "ch:1:sjyid:100001:" + std::to_string(3406 + i);
  a.dataFrameRef = "2026-12-13";
  a.longitude = 8.5417 + 1e-5 * i;
  a.latitude = 47.3769 - 1e-5 * i;
  a.delay = "42";
  a.vehicle = "BUS" + std::to_string(100 + i);
  a.atStop = false;
  a.timeOffset = "2026-12-13T20:00:00.250+01:00";
  return a;
}

template <>
inline siriHandler::ProjectedActivityRow sample<siriHandler::ProjectedActivityRow>(int i) {
  siriHandler::ProjectedActivityRow r;
  r.datedVehicleJourneyRef = "ch:1:sjyid:100001:" + std::to_string(3406 + i);
  r.dataFrameRef = "2026-12-13";
  r.vehicle = "BUS" + std::to_string(100 + i);
  r.recordTime = FLQ::timestamp(1797192000 + i, 250000000);
  r.rawLongitude = 8.5417 + 1e-5 * i;
  r.rawLatitude = 47.3769 - 1e-5 * i;
  r.projectedLongitude = r.rawLongitude + 2e-6;
  r.projectedLatitude = r.rawLatitude - 2e-6;
  r.projectedOffset = 1250.5 + i;
  r.distance = 3.2;
  r.atStop = "N";
  r.speed = 8.1;
  r.onRoute = "on";
  r.delay = "42";
  r.validFlag = "nearAlong";
  r.timeOffset = "2026-12-13T20:00:00.250+01:00";
  r.nearestStopID = "8503000:0:" + std::to_string(i % 7);
  return r;
}

}  // namespace lumobench
