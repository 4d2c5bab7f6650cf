#include "tools/service-day/ServiceCity.h"

#include <algorithm>
#include <cmath>

#include "tools/service-day/KeyedRandom.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace lumo::serviceday {
namespace {

namespace gen = com::orvik::qrl::pendar::lumo::main::testing;

constexpr double kMetresPerDegreeLat = 111320.0;
constexpr double kPi = 3.14159265358979323846;
// A bus between stops without traffic: 27 km/h.
constexpr double kFreeSpeedMps = 7.5;

double metresPerDegreeLon(double latitude) {
  return kMetresPerDegreeLat * std::cos(latitude * kPi / 180);
}

// Index of the vertex that starts the segment holding `offset_m`.
std::size_t segmentOf(const ServiceLine& line, double offset_m) {
  const auto& o = line.vertex_offsets_m;
  const auto it = std::upper_bound(o.begin(), o.end(), offset_m);
  const std::size_t after = static_cast<std::size_t>(it - o.begin());
  return std::min(after == 0 ? 0 : after - 1, o.size() - 2);
}

}  // namespace

Position displaced(const Position& p, double east_m, double north_m) {
  return {p.latitude + north_m / kMetresPerDegreeLat,
          p.longitude + east_m / metresPerDegreeLon(p.latitude)};
}

double distanceMetres(const Position& a, const Position& b) {
  const double north = (b.latitude - a.latitude) * kMetresPerDegreeLat;
  const double east = (b.longitude - a.longitude) * metresPerDegreeLon(a.latitude);
  return std::hypot(north, east);
}

Position ServiceLine::at(double offset_m) const {
  const double o = std::clamp(offset_m, 0.0, length_m());
  const std::size_t k = segmentOf(*this, o);
  const double span = vertex_offsets_m[k + 1] - vertex_offsets_m[k];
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
  east = norm > 0 ? -dn / norm : 0;
  north = norm > 0 ? de / norm : 0;
}

gen::SyntheticNetwork cityNetwork(int lines) {
  tools::FleetOptions fleet_options;
  fleet_options.lines = lines;
  const tools::SyntheticFleet fleet(fleet_options);
  return gen::SyntheticNetwork::onFleet(fleet, fleet_options, gen::NetworkOptions{});
}

ServiceCity::ServiceCity(int lines, std::uint64_t seed) : network_(cityNetwork(lines)) {
  const KeyedRandom random(seed);
  for (const gen::SyntheticPattern& p : network_.patterns()) {
    ServiceLine& line = lines_.emplace_back();
    line.index = static_cast<int>(lines_.size() - 1);
    line.line_ref = std::to_string(10 + line.index);
    line.journey_pattern_ref = p.journeyPatternRef;
    line.stop_refs = p.stopRefs;
    line.stop_offsets_m = p.stopOffsets_m;
    double offset = 0;
    for (std::size_t k = 0; 2 * k + 1 < p.coordinates.size(); ++k) {
      line.vertices.push_back({p.coordinates[2 * k], p.coordinates[2 * k + 1]});
      line.vertex_offsets_m.push_back(offset);
      if (k < p.routeLinks.size()) offset += p.routeLinks[k].length;
    }
    for (std::size_t k = 0; k + 1 < line.stop_offsets_m.size(); ++k) {
      const double length = line.stop_offsets_m[k + 1] - line.stop_offsets_m[k];
      // Signals, bends and crossings: each link runs 0.85 to 1.3 times the free time, every day.
      const double factor =
          random.uniform({1, static_cast<std::uint64_t>(line.index), k}, 0.85, 1.3);
      line.base_link_s.push_back(length / kFreeSpeedMps * factor);
    }
  }
}

}  // namespace lumo::serviceday
