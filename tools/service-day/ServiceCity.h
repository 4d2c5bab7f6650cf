// The simulated city's journey patterns: the network synthetic-city writes (CityNetwork.h: lines
// sharing a corridor, a short turn, a branch, both directions), with what the simulation needs of
// each pattern: positions along it by offset, its stops' offsets and the base running time of each
// stop-to-stop link. A stop link shared by several patterns has one base time for all of them.
//
// Offsets are metres along the pattern's shape, summing the geodesic lengths of its route links
// (the offsets the system's shapes use). Positions between two vertices are interpolated linearly
// in latitude and longitude (links are at most 260 m). Immutable once built; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/service-day/CityNetwork.h"

namespace lumo::serviceday {

struct Position {
  double latitude = 0;   // degrees
  double longitude = 0;  // degrees
};

// A point displaced from `p` by `east_m` and `north_m` metres (local flat approximation).
Position displaced(const Position& p, double east_m, double north_m);
// Distance in metres between two nearby points (same approximation).
double distanceMetres(const Position& a, const Position& b);

// One journey pattern of a line (the name is the model's: one entry per pattern a bus can run).
struct ServiceLine {
  int index = 0;  // 0-based, into ServiceCity::lines()
  int line = 0;   // 0-based line: SIRI LineRef "<10 + line>"
  std::string line_ref;
  std::string journey_pattern_ref;  // CityNetwork.h
  bool variant = false;             // the line's short turn or branch
  bool short_turn = false;          // a variant that ends on the corridor
  bool outbound = true;
  std::string start_terminal;  // where a vehicle starts and ends it
  std::string end_terminal;
  std::vector<std::string> stop_refs;    // in running order
  std::vector<double> stop_offsets_m;    // offset of each stop
  std::vector<std::int64_t> stop_links;  // stop link id from stop k to k + 1
  std::vector<double> base_link_s;       // free-flowing running time from stop k to k + 1 (seconds)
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
  // The patterns of `lines` lines (1 to kCityLines); their base link times depend on `seed` (each
  // stop link gets a fixed factor for its signals and bends) and not on the day.
  ServiceCity(int lines, std::uint64_t seed);

  const CityNetwork& network() const { return network_; }
  // One per journey pattern, in CityNetwork's order.
  const std::vector<ServiceLine>& lines() const { return lines_; }

 private:
  CityNetwork network_;
  std::vector<ServiceLine> lines_;
};

}  // namespace lumo::serviceday
