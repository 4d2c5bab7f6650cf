// The database row of one vehicle activity: the activity without line, direction, journey pattern,
// data frame and raw time text, with the at-stop flag as one of two configured texts.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct VehicleActivityRow : FLQ::TupleBase<VehicleActivityRow> {
  FLQ::timestamp recordTime;
  FLQ::timestamp validTime;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::float64 longitude = 0;  // degrees
  FLQ::float64 latitude = 0;   // degrees
  FLQ::rstring delay;
  FLQ::ustring vehicle;
  FLQ::rstring atStop;
  FLQ_TUPLE(VehicleActivityRow,
            "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
            "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>",
            recordTime, validTime, datedVehicleJourneyRef, longitude, latitude, delay, vehicle,
            atStop)
};

}  // namespace siriHandler
