// One VehicleActivity element of a SIRI VehicleMonitoring delivery, as read from the XML: times,
// line, direction, delays, congestion flags and the at-stop flag as the element texts, references
// as Unicode strings, coordinates in degrees. An element that did not occur keeps the reset value
// (empty text or list, 0.0); the three lists hold every occurrence in document order.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct RawVehicleActivity : FLQ::TupleBase<RawVehicleActivity> {
  FLQ::rstring recordTime;  // RecordedAtTime
  FLQ::rstring validTime;   // ValidUntilTime
  FLQ::rstring lineRef;
  FLQ::rstring directionRef;
  FLQ::ustring journeyPatternRef;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::list<FLQ::ustring> dataFrameRef;
  FLQ::list<FLQ::rstring> inCongestion;
  FLQ::float64 longitude = 0;
  FLQ::float64 latitude = 0;
  FLQ::list<FLQ::rstring> delay;  // xs:duration texts
  FLQ::ustring vehicle;           // VehicleRef
  FLQ::rstring atStop;            // MonitoredCall/VehicleAtStop
  FLQ_TUPLE(RawVehicleActivity,
            "tuple<rstring recordTime,rstring validTime,rstring lineRef,rstring directionRef,"
            "ustring journeyPatternRef,ustring datedVehicleJourneyRef,list<ustring> dataFrameRef,"
            "list<rstring> inCongestion,float64 longitude,float64 latitude,list<rstring> delay,"
            "ustring vehicle,rstring atStop>",
            recordTime, validTime, lineRef, directionRef, journeyPatternRef, datedVehicleJourneyRef,
            dataFrameRef, inCongestion, longitude, latitude, delay, vehicle, atStop)
};

}  // namespace siriHandler
