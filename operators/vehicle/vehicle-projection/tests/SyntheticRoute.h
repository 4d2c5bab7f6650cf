// Synthetic journey patterns for tests and benchmarks, packed as the shape constructor publishes
// them, with stops on every `stop_every`-th vertex and on the last one: makeRoute, a polyline of
// `vertices` points about `spacing_m` apart, heading east from a start point with a gentle bend;
// makeCornerRoute, a polyline through given corners (out and back, loops, figure-eights).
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

// The route through `vertices` (latitude, longitude), packed, with stops as makeRoute places them.
inline SyntheticRoute routeThrough(const std::string& pattern, FLQ::int64 shape_id,
                                   const std::vector<std::pair<double, double>>& vertices,
                                   std::size_t stop_every) {
  SyntheticRoute route;
  route.vertices = vertices;
  FLQ::list<FLQ::float64> coordinates;
  for (const auto& [lat, lon] : vertices) {
    coordinates.push_back(lat);
    coordinates.push_back(lon);
  }
  const std::size_t n = vertices.size();
  route.shape.journeyShapeInJourneyPattern_ID = shape_id;
  route.shape.journeyPatternRef = pattern;
  route.shape.shapeVersionTime = 1700000000;
  route.shape.shape = GIS::toShape(lumo::Datum::Wgs84, coordinates);
  for (std::size_t k = 0; k < n; ++k) {
    route.offsets.push_back(GIS::shapeOffsetAt(route.shape.shape, k));
    lumo::ShapeLocation location;
    location.pointRef = static_cast<FLQ::int64>(k + 1);
    location.linkRef = k + 1 < n ? static_cast<FLQ::int64>(k / 4 + 1) : -1;
    location.offset = route.offsets.back();
    route.shape.location.push_back(location);
  }
  route.stops.journeyShapeInJourneyPattern_ID = shape_id;
  route.stops.journeyPatternRef = pattern;
  route.stops.shapeVersionTime = route.shape.shapeVersionTime;
  for (std::size_t k = 0; k < n; k += stop_every) {
    const std::size_t v = k + stop_every >= n ? n - 1 : k;
    lumo::StopOnShape stop;
    stop.stopRef = pattern + "-S" + std::to_string(route.stops.location.size() + 1);
    stop.latitude = route.vertices[v].first;
    stop.longitude = route.vertices[v].second;
    stop.offset = route.offsets[v];
    route.stops.location.push_back(stop);
    if (v == n - 1) break;
  }
  return route;
}

inline SyntheticRoute makeRoute(const std::string& pattern, FLQ::int64 shape_id,
                                std::size_t vertices, double spacing_m, std::size_t stop_every,
                                double start_lat = 60.17, double start_lon = 24.90) {
  std::vector<std::pair<double, double>> points;
  double lat = start_lat, lon = start_lon;
  for (std::size_t k = 0; k < vertices; ++k) {
    points.emplace_back(lat, lon);
    const double bearing = 0.3 * std::sin(static_cast<double>(k) / 25.0);  // radians from east
    lat += spacing_m * std::sin(bearing) / SyntheticRoute::kMetresPerDegree;
    lon += spacing_m * std::cos(bearing) /
           (SyntheticRoute::kMetresPerDegree * std::cos(lat * M_PI / 180.0));
  }
  return routeThrough(pattern, shape_id, points, stop_every);
}

// makeRoute's road of `vertices` / 2 + 1 vertices, driven out and back over the very same
// vertices: every place of it lies on two passes.
inline SyntheticRoute makeOutAndBackRoute(const std::string& pattern, FLQ::int64 shape_id,
                                          std::size_t vertices, double spacing_m,
                                          std::size_t stop_every, double start_lat = 60.17,
                                          double start_lon = 24.90) {
  std::vector<std::pair<double, double>> points =
      makeRoute(pattern, shape_id, vertices / 2 + 1, spacing_m, stop_every, start_lat, start_lon)
          .vertices;
  for (std::size_t k = points.size() - 1; k-- > 0;) points.push_back(points[k]);
  return routeThrough(pattern, shape_id, points, stop_every);
}

// The route through `corners`, metres east and north of (60.17, 24.90), with a vertex every 50 m
// or less along each leg; a corner visited twice gives the very same vertex twice.
inline SyntheticRoute makeCornerRoute(const std::string& pattern, FLQ::int64 shape_id,
                                      const std::vector<std::pair<double, double>>& corners,
                                      std::size_t stop_every) {
  constexpr double kLat0 = 60.17, kLon0 = 24.90;
  auto degrees = [&](double east, double north) {
    return std::pair<double, double>{
        kLat0 + north / SyntheticRoute::kMetresPerDegree,
        kLon0 + east / (SyntheticRoute::kMetresPerDegree * std::cos(kLat0 * M_PI / 180.0))};
  };
  std::vector<std::pair<double, double>> points;
  for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
    const auto [x0, y0] = corners[c];
    const auto [x1, y1] = corners[c + 1];
    const int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / 50 - 1e-9));
    for (int k = 0; k < steps; ++k) {
      points.push_back(degrees(x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps));
    }
  }
  points.push_back(degrees(corners.back().first, corners.back().second));
  return routeThrough(pattern, shape_id, points, stop_every);
}

}  // namespace siriHandler::testing
