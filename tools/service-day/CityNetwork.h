// The simulated city's network, laid out like a real one and written by the rules a user follows
// (docs/database.md, "Loading your own timetable and network").
//
// Streets join at nodes. Four lines come in on feeder streets, run together along a central
// corridor (two streets, C1 then C2, meeting where line 13 joins) and branch apart beyond it:
//   line 10: A, C1, C2, D   and its short turn 10S: A, C1, C2 (ends at the corridor's end)
//   line 11: B, C1, C2, E   and its branch 11B:     B, C1, C2, F
//   line 12: G, C1, C2, H
//   line 13: J, C2, K
// Every pattern runs both ways ("<pattern>-O" outbound along the list, "<pattern>-I" back), so the
// corridor's stop pairs carry five or six patterns each way and the feeders and branches one or
// two. The geometry is fixed (it does not depend on the model's seed), so a network written once
// serves every seed:
//   - a street is a gently curving polyline whose vertices lie 30 to 260 m apart (irregular);
//     both directions run over the same points, each on route links of its own;
//   - each direction has its own stops (the two sides of the street), strictly inside route links,
//     150 to 800 m apart, including across the junction between two streets;
//   - a route link's length is the WGS84 geodesic distance between its points; a stop's position
//     (bus_stop) is on its route link at its offset, interpolated in latitude and longitude;
//   - one stop link per stop pair, shared by every pattern that serves the pair (default flag
//     "Y"): its route links run from the one holding its start stop to the one holding its end
//     stop, startOffset the start stop's distance into the first, endOffset minus the end stop's
//     distance to the end of the last;
//   - consecutive route links of a pattern chain (end point = next start point), also across a
//     junction, which is one point shared by the streets meeting there.
// Ids: points, route links and stop links are numbered from 1 in generation order. Stops are
// "<street>-<O|I><k>" (k from 1 in running order). Immutable once built; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "records/SpatialRecords.h"

namespace lumo::serviceday {

// One journey pattern as laid out: its polyline and stops.
struct CityPattern {
  int line = 0;                     // 0-based: line 10 + line
  std::string journey_pattern_ref;  // e.g. "10-O", "10S-I"
  bool variant = false;             // a short turn or branch rather than the line's main route
  bool short_turn = false;          // a variant that ends on the corridor (10S)
  bool outbound = true;
  std::string start_terminal;  // the nodes it starts and ends at
  std::string end_terminal;
  std::vector<std::string> stop_refs;    // in running order
  std::vector<double> stop_offsets_m;    // by the stop-link rule
  std::vector<std::int64_t> stop_links;  // stop k to k + 1
  std::vector<double> latitudes;         // vertices, degrees
  std::vector<double> longitudes;
  std::vector<double> vertex_offsets_m;  // summed route-link lengths
};

// The rows of the spatial reference tables (sequence numbers and counts filled).
struct CityNetworkRows {
  std::vector<com::orvik::qrl::pendar::lumo::main::PointPositionRow> points;
  std::vector<com::orvik::qrl::pendar::lumo::main::BusStopPositionRow> stops;
  std::vector<com::orvik::qrl::pendar::lumo::main::RouteLink> route_links;
  std::vector<com::orvik::qrl::pendar::lumo::main::StopLinkRow> stop_links;
  std::vector<com::orvik::qrl::pendar::lumo::main::StopLinkRouteLinkRow> stop_link_route_links;
  std::vector<com::orvik::qrl::pendar::lumo::main::AssignedStopLinkRow> assigned;
};

// The lines available (10 to 13).
constexpr int kCityLines = 4;

class CityNetwork {
 public:
  // The patterns of the first `lines` lines (1 to kCityLines; throws std::invalid_argument
  // otherwise), in line order, each line's main route then its variant, outbound before inbound.
  explicit CityNetwork(int lines);

  const std::vector<CityPattern>& patterns() const { return patterns_; }
  const CityNetworkRows& rows() const { return rows_; }

 private:
  std::vector<CityPattern> patterns_;
  CityNetworkRows rows_;
};

}  // namespace lumo::serviceday
