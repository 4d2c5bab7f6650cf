// Record builders that the arrival-time tests and benchmarks share: a shape's stop list and a bus
// position on a shape, each filled the way the shape constructor and the projection publish them.
// Header only; a user links vehicle-projection-records and lumo-records (every arrival-time
// processing element does).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused::testing {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// The stop list of shape `id` at `version` of `pattern`: (stop ref, offset in metres) in order.
inline lumo::JourneyStopShape stopList(const std::string& pattern, FLQ::int64 id,
                                       FLQ::uint64 version,
                                       const std::vector<std::pair<std::string, double>>& stops) {
  lumo::JourneyStopShape s;
  s.journeyShapeInJourneyPattern_ID = id;
  s.journeyPatternRef = pattern;
  s.shapeVersionTime = version;
  for (const auto& [ref, offset] : stops) {
    lumo::StopOnShape stop;
    stop.stopRef = ref;
    stop.offset = offset;
    s.location.push_back(stop);
  }
  return s;
}

// `vehicle` at `offset` metres along shape `id` at `version` of `pattern`, on journey
// "DVJ-<vehicle>" of 2026-12-13, with a 20 m tolerance for the forecast library.
inline siriHandler::BusPositionRecord position(const std::string& vehicle,
                                               const std::string& pattern, FLQ::int64 id,
                                               FLQ::uint64 version, double offset,
                                               FLQ::timestamp time, bool onRoute = true) {
  siriHandler::BusPositionRecord p;
  p.journeyPatternRef = pattern;
  p.datedVehicleJourneyRef = "DVJ-" + vehicle;
  p.dataFrameRef = "2026-12-13";
  p.vehicle = vehicle;
  p.journeyShapeInJourneyPattern_ID = id;
  p.shapeVersionTime = version;
  p.onRoute = onRoute;
  p.offset = offset;
  p.time = time;
  p.max_error = 20;
  return p;
}

}  // namespace etaFused::testing
