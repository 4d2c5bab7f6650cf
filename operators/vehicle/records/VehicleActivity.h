// Typed vehicle activity: one position report of one vehicle that lies inside the city rectangle,
// whose times read and that is fresh enough.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct VehicleActivity : FLQ::TupleBase<VehicleActivity> {
  FLQ::timestamp recordTime;  // RecordedAtTime as an instant
  FLQ::timestamp validTime;   // ValidUntilTime as an instant
  FLQ::rstring lineRef;
  FLQ::rstring directionRef;
  FLQ::ustring journeyPatternRef;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::ustring dataFrameRef;   // the chosen data frame, or the configured default
  FLQ::float64 longitude = 0;  // degrees
  FLQ::float64 latitude = 0;   // degrees
  FLQ::rstring delay;  // delay as decimal text (microseconds / divisor) or a configured text
  FLQ::ustring vehicle;
  FLQ::boolean atStop = false;
  FLQ::rstring timeOffset;  // RecordedAtTime text as received, zone designator included
  FLQ_TUPLE(VehicleActivity,
            "tuple<timestamp recordTime,timestamp validTime,rstring lineRef,rstring directionRef,"
            "ustring journeyPatternRef,ustring datedVehicleJourneyRef,ustring dataFrameRef,"
            "float64 longitude,float64 latitude,rstring delay,ustring vehicle,boolean atStop,"
            "rstring timeOffset>",
            recordTime, validTime, lineRef, directionRef, journeyPatternRef, datedVehicleJourneyRef,
            dataFrameRef, longitude, latitude, delay, vehicle, atStop, timeOffset)
};

}  // namespace siriHandler
