// The simulated city's lines: the network synthetic-city writes (one journey pattern "JP<l + 1>"
// per line of the siri-feed fleet's layout, 10 stops on vertices, NetworkGenerator defaults), with
// what the simulation needs of each line: positions along it by offset, its stops' offsets and the
// base running time of each stop-to-stop link.
//
// Offsets are metres along the pattern's polyline, summing the geodesic lengths of its route links
// (the offsets the system's shapes use). Positions between two vertices are interpolated linearly
// in latitude and longitude (links are about 150 m). Immutable once built; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

namespace lumo::serviceday {

struct Position {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
};

// A point displaced from `p` by `east_m` and `north_m` metres (local flat approximation).
Position displaced(const Position& p, double east_m, double north_m);
// Distance in metres between two nearby points (same approximation).
double distanceMetres(const Position& a, const Position& b);

struct ServiceLine {
  int index = 0;                       // 0-based
  std::string line_ref;                // SIRI LineRef: "<10 + index>"
  std::string journey_pattern_ref;     // "JP<index + 1>"
  std::vector<std::string> stop_refs;  // in running order
  std::vector<double> stop_offsets_m;  // offset of each stop
  std::vector<double> base_link_s;     // free-flowing running time from stop k to k + 1 (seconds)
  std::vector<Position> vertices;
  std::vector<double> vertex_offsets_m;

  double length_m() const { return vertex_offsets_m.back(); }
  // The point at `offset_m` (clamped to the line).
  Position at(double offset_m) const;
  // Unit vector (east, north) to the left of the running direction at `offset_m`.
  void leftNormal(double offset_m, double& east, double& north) const;
};

class ServiceCity {
 public:
  // `lines` lines; their base link times depend on `seed` (each link gets a fixed factor for its
  // signals and bends) and not on the day.
  ServiceCity(int lines, std::uint64_t seed);

  const com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork& network() const {
    return network_;
  }
  const std::vector<ServiceLine>& lines() const { return lines_; }

 private:
  com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork network_;
  std::vector<ServiceLine> lines_;
};

// The network synthetic-city writes for `lines` lines.
com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork cityNetwork(int lines);

}  // namespace lumo::serviceday
