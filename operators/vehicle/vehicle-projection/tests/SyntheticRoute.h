// A synthetic journey pattern for tests and benchmarks: a polyline of `vertices` points about
// `spacing_m` apart, heading east from a start point with a gentle bend, packed as the shape
// constructor publishes it, with stops on every `stop_every`-th vertex and on the last one.
#pragma once

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"
#include "records/JourneyShapeRecords.h"

namespace siriHandler::testing {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

struct SyntheticRoute {
  lumo::JourneyShape shape;
  lumo::JourneyStopShape stops;
  std::vector<std::pair<double, double>> vertices;  // latitude, longitude, degrees
  std::vector<double> offsets;                      // metres along the shape, per vertex

  static constexpr double kMetresPerDegree = 111320.0;

  // The point at `offset` metres along the polyline, moved `north_m` metres north.
  std::pair<double, double> positionAt(double offset, double north_m = 0) const {
    std::size_t k = 0;
    while (k + 2 < offsets.size() && offsets[k + 1] < offset) ++k;
    const double length = offsets[k + 1] - offsets[k];
    const double t = length > 0 ? std::clamp((offset - offsets[k]) / length, 0.0, 1.0) : 0.0;
    const double lat = vertices[k].first + t * (vertices[k + 1].first - vertices[k].first);
    const double lon = vertices[k].second + t * (vertices[k + 1].second - vertices[k].second);
    return {lat + north_m / kMetresPerDegree, lon};
  }
  double length() const { return offsets.back(); }
};

inline SyntheticRoute makeRoute(const std::string& pattern, FLQ::int64 shape_id,
                                std::size_t vertices, double spacing_m, std::size_t stop_every,
                                double start_lat = 60.17, double start_lon = 24.90) {
  SyntheticRoute route;
  FLQ::list<FLQ::float64> coordinates;
  double lat = start_lat, lon = start_lon;
  for (std::size_t k = 0; k < vertices; ++k) {
    route.vertices.emplace_back(lat, lon);
    coordinates.push_back(lat);
    coordinates.push_back(lon);
    const double bearing = 0.3 * std::sin(static_cast<double>(k) / 25.0);  // radians from east
    lat += spacing_m * std::sin(bearing) / SyntheticRoute::kMetresPerDegree;
    lon += spacing_m * std::cos(bearing) /
           (SyntheticRoute::kMetresPerDegree * std::cos(lat * M_PI / 180.0));
  }
  route.shape.journeyShapeInJourneyPattern_ID = shape_id;
  route.shape.journeyPatternRef = pattern;
  route.shape.shapeVersionTime = 1700000000;
  route.shape.shape = GIS::toShape(lumo::Datum::Wgs84, coordinates);
  for (std::size_t k = 0; k < vertices; ++k) {
    route.offsets.push_back(GIS::shapeOffsetAt(route.shape.shape, k));
    lumo::ShapeLocation location;
    location.pointRef = static_cast<FLQ::int64>(k + 1);
    location.linkRef = k + 1 < vertices ? static_cast<FLQ::int64>(k / 4 + 1) : -1;
    location.offset = route.offsets.back();
    route.shape.location.push_back(location);
  }
  route.stops.journeyShapeInJourneyPattern_ID = shape_id;
  route.stops.journeyPatternRef = pattern;
  route.stops.shapeVersionTime = route.shape.shapeVersionTime;
  for (std::size_t k = 0; k < vertices; k += stop_every) {
    const std::size_t v = k + stop_every >= vertices ? vertices - 1 : k;
    lumo::StopOnShape stop;
    stop.stopRef = pattern + "-S" + std::to_string(route.stops.location.size() + 1);
    stop.latitude = route.vertices[v].first;
    stop.longitude = route.vertices[v].second;
    stop.offset = route.offsets[v];
    route.stops.location.push_back(stop);
    if (v == vertices - 1) break;
  }
  return route;
}

}  // namespace siriHandler::testing
