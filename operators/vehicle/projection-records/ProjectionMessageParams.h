// Parameter records of the error messages of the projection and the validation; their attributes
// fill {0}, {1}, ... of the catalogue text in order. Distances and offsets in metres, coordinates
// in degrees.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct OffRouteParam : FLQ::TupleBase<OffRouteParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::float64 distance = 0;
  FLQ_TUPLE(OffRouteParam, "tuple<ustring vehicle,ustring datedVehicleJourneyRef,float64 distance>",
            vehicle, datedVehicleJourneyRef, distance)
};

struct DecreasingOffsetParam : FLQ::TupleBase<DecreasingOffsetParam> {
  FLQ::float64 offset = 0;
  FLQ::float64 preOffset = 0;
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ_TUPLE(
      DecreasingOffsetParam,
      "tuple<float64 offset,float64 preOffset,ustring vehicle,ustring datedVehicleJourneyRef>",
      offset, preOffset, vehicle, datedVehicleJourneyRef)
};

struct NearestStopParam : FLQ::TupleBase<NearestStopParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring nearestStopID;
  FLQ::float64 distanceToStop = 0;
  FLQ_TUPLE(NearestStopParam,
            "tuple<ustring vehicle,ustring datedVehicleJourneyRef,ustring nearestStopID,"
            "float64 distanceToStop>",
            vehicle, datedVehicleJourneyRef, nearestStopID, distanceToStop)
};

// A position far beyond the last stop of its journey shape (catalogue BQRZW0019E).
struct BeyondLastStopParam : FLQ::TupleBase<BeyondLastStopParam> {
  FLQ::ustring vehicle;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::float64 offset = 0;
  FLQ::int64 journeyShape = 0;
  FLQ::ustring lastStop;
  FLQ::float64 lastStopOffset = 0;
  FLQ_TUPLE(
      BeyondLastStopParam,
      "tuple<ustring vehicle,ustring datedVehicleJourneyRef,float64 offset,int64 journeyShape,"
      "ustring lastStop,float64 lastStopOffset>",
      vehicle, datedVehicleJourneyRef, offset, journeyShape, lastStop, lastStopOffset)
};

struct JourneyPatternParam : FLQ::TupleBase<JourneyPatternParam> {
  FLQ::ustring journeyPattern;
  FLQ_TUPLE(JourneyPatternParam, "tuple<ustring journeyPattern>", journeyPattern)
};

// A reported position that is not one (catalogue BQRZW0008E).
struct CoordinatesParam : FLQ::TupleBase<CoordinatesParam> {
  FLQ::float64 longitude = 0;
  FLQ::float64 latitude = 0;
  FLQ_TUPLE(CoordinatesParam, "tuple<float64 longitude,float64 latitude>", longitude, latitude)
};

}  // namespace siriHandler
