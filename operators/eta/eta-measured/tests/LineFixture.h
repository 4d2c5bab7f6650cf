// Inputs for the measured-record operator: a line of evenly spaced vertices packed as the shape
// constructor publishes it (GIS::toShape); its stop list and bus positions on it come from
// EtaTestRecords.h.
#pragma once

#include <cmath>
#include <string>
#include <utility>

#include "operators/eta/records/testing/EtaTestRecords.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused::testing {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// Packed shape of `vertices` points about `spacing_m` apart, heading east along latitude 60 with a
// gentle bend (so consecutive segments differ); `start_lon` shifts the whole line.
inline FLQ::list<FLQ::uint32> lineShape(std::size_t vertices, double spacing_m,
                                        double start_lon = 24.0) {
  constexpr double kMetresPerDegree = 111320.0;
  FLQ::list<FLQ::float64> coordinates;
  double lat = 60.0, lon = start_lon;
  for (std::size_t k = 0; k < vertices; ++k) {
    coordinates.push_back(lat);
    coordinates.push_back(lon);
    const double bearing = 0.2 * std::sin(static_cast<double>(k) / 30.0);  // radians from east
    lat += spacing_m * std::sin(bearing) / kMetresPerDegree;
    lon += spacing_m * std::cos(bearing) / (kMetresPerDegree * std::cos(lat * M_PI / 180.0));
  }
  return GIS::toShape(lumo::Datum::Wgs84, coordinates);
}

inline lumo::JourneyShape shapeRecord(const std::string& pattern, FLQ::int64 id,
                                      FLQ::uint64 version, FLQ::list<FLQ::uint32> words) {
  lumo::JourneyShape s;
  s.journeyShapeInJourneyPattern_ID = id;
  s.journeyPatternRef = pattern;
  s.shapeVersionTime = version;
  s.shape = std::move(words);
  return s;
}

}  // namespace etaFused::testing
