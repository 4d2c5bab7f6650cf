/*
 * Turns the network's patterns into ServiceLines and answers geometric questions on them with a
 * flat local approximation: a fixed number of metres per degree of latitude, and longitude scaled
 * by the cosine of latitude. The constructor copies each pattern and derives base link times from
 * stop spacing at a free speed, scaled by a random factor keyed on the stop link id. at and
 * leftNormal both clamp the offset and find their segment through segmentOf.
 */
#include "tools/service-day/ServiceCity.h"

#include <algorithm>
#include <cmath>

#include "tools/service-day/KeyedRandom.h"

namespace lumo::serviceday {
namespace {

constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kPi = 3.14159265358979323846;
// A bus between stops without traffic: 27 km/h.
constexpr double kFreeSpeedMps = 7.5;

// At 60 degrees, cos is 0.5, giving 55660 m per degree of longitude.
double metresPerDegreeLon(double latitude) {
  return kMetresPerDegreeLat * std::cos(latitude * kPi / 180);
}

// Index of the vertex that starts the segment holding `offset_m`.
std::size_t segmentOf(const ServiceLine& line, double offset_m) {
  const auto& o = line.vertex_offsets_m;
  // upper_bound finds the first vertex past the offset, and the one before it starts the segment.
  // Capping at size-2 maps an offset equal to the length onto the last segment: with offsets 0,
  // 100 and 250, offset 250 gives 1. At least two vertices are needed.
  const auto it = std::upper_bound(o.begin(), o.end(), offset_m);
  const std::size_t after = static_cast<std::size_t>(it - o.begin());
  return std::min(after == 0 ? 0 : after - 1, o.size() - 2);
}

}  // namespace

// The longitude scale comes from p's own latitude.
Position displaced(const Position& p, double east_m, double north_m) {
  return {p.latitude + north_m / kMetresPerDegreeLat,
          p.longitude + east_m / metresPerDegreeLon(p.latitude)};
}

// Uses a's latitude for both points, so it only suits points close together.
double distanceMetres(const Position& a, const Position& b) {
  const double north = (b.latitude - a.latitude) * kMetresPerDegreeLat;
  const double east = (b.longitude - a.longitude) * metresPerDegreeLon(a.latitude);
  return std::hypot(north, east);
}

Position ServiceLine::at(double offset_m) const {
  const double o = std::clamp(offset_m, 0.0, length_m());
  const std::size_t k = segmentOf(*this, o);
  const double span = vertex_offsets_m[k + 1] - vertex_offsets_m[k];
  // A zero-length segment yields its start vertex.
  const double f = span > 0 ? (o - vertex_offsets_m[k]) / span : 0;
  return {vertices[k].latitude + f * (vertices[k + 1].latitude - vertices[k].latitude),
          vertices[k].longitude + f * (vertices[k + 1].longitude - vertices[k].longitude)};
}

void ServiceLine::leftNormal(double offset_m, double& east, double& north) const {
  const std::size_t k = segmentOf(*this, std::clamp(offset_m, 0.0, length_m()));
  const double dn = (vertices[k + 1].latitude - vertices[k].latitude) * kMetresPerDegreeLat;
  const double de = (vertices[k + 1].longitude - vertices[k].longitude) *
                    metresPerDegreeLon(vertices[k].latitude);
  const double norm = std::hypot(de, dn);
  // Rotating the segment direction (de, dn) a quarter turn counterclockwise gives (-dn, de), the
  // left side. Heading north gives west (-1, 0). A degenerate segment gives (0, 0).
  east = norm > 0 ? -dn / norm : 0;
  north = norm > 0 ? de / norm : 0;
}

ServiceCity::ServiceCity(int lines, std::uint64_t seed) : network_(lines) {
  const KeyedRandom random(seed);
  for (const CityPattern& p : network_.patterns()) {
    ServiceLine& line = lines_.emplace_back();
    line.index = static_cast<int>(lines_.size() - 1);
    line.line = p.line;
    line.line_ref = std::to_string(10 + p.line);
    line.journey_pattern_ref = p.journey_pattern_ref;
    line.variant = p.variant;
    line.short_turn = p.short_turn;
    line.outbound = p.outbound;
    line.start_terminal = p.start_terminal;
    line.end_terminal = p.end_terminal;
    line.stop_refs = p.stop_refs;
    line.stop_offsets_m = p.stop_offsets_m;
    line.stop_links = p.stop_links;
    line.vertex_offsets_m = p.vertex_offsets_m;
    for (std::size_t k = 0; k < p.latitudes.size(); ++k) {
      line.vertices.push_back({p.latitudes[k], p.longitudes[k]});
    }
    // One base time per consecutive stop pair. For example, 300 m at 7.5 m/s is 40 s, which a
    // factor of 1.1 makes 44 s.
    for (std::size_t k = 0; k + 1 < line.stop_offsets_m.size(); ++k) {
      const double length = line.stop_offsets_m[k + 1] - line.stop_offsets_m[k];
      // Signals, bends and crossings: each stop link runs 0.85 to 1.3 times the free time, every
      // day, whichever pattern runs it.
      const double factor =
          random.uniform({1, static_cast<std::uint64_t>(line.stop_links[k])}, 0.85, 1.3);
      line.base_link_s.push_back(length / kFreeSpeedMps * factor);
    }
  }
}

}  // namespace lumo::serviceday
