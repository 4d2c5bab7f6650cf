/*
 * Builds a run identity: equality compares both parts, and the printed text appends the data
 * frame.
 */
#include "lib/forecast/VehicleJourneyRef.h"

VehicleJourneyRef::VehicleJourneyRef(const std::string& datedVehicleJourneyRef,
                                     const std::string& dataFrameRef)
    : _value(datedVehicleJourneyRef, dataFrameRef), _string(datedVehicleJourneyRef) {
  if (!dataFrameRef.empty()) _string += "@" + dataFrameRef;
}
