/*
 * Builds a fixed bus network from hard-coded nodes, streets and patterns, and fills both the
 * per-pattern layout (CityPattern) and the spatial table rows. The constructor first walks every
 * street: streetLine draws a curved polyline, street ends reuse one point id per node, each
 * direction gets its own route links, and placeStops draws that direction's stops. It then joins
 * the street runs of each pattern of the first `lines` lines into one path, derives its shape and
 * stop offsets, and creates one stop link per distinct consecutive stop pair, which later patterns
 * reuse. Every draw comes from a KeyedRandom with a fixed seed, keyed by street, direction, vertex
 * or attempt.
 */
#include "tools/service-day/CityNetwork.h"

#include <GeographicLib/Geodesic.hpp>
#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "tools/service-day/KeyedRandom.h"
#include "tools/service-day/ServiceCity.h"

namespace lumo::serviceday {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;

constexpr double kPi = 3.14159265358979323846;
constexpr Position kCentre{47.3769, 8.5417};
// The geometry's own seed: the network stays the same whatever the model's seed.
constexpr std::uint64_t kGeometrySeed = 20261214;

struct Node {
  const char* name;
  double east_m, north_m;  // from the centre
};
// Coordinates are metres east and north of kCentre; the names are what kStreets refers to and what
// the patterns report as terminals.
const Node kNodes[] = {{"A0", -2300, 1500}, {"B0", -2400, -1200}, {"G0", -2900, 200},
                       {"J0", -200, 1700},  {"P", -1200, 150},    {"M", 0, 0},
                       {"Q", 1150, -100},   {"D1", 2100, 1400},   {"E1", 2300, -1000},
                       {"F1", 1700, -1900}, {"H1", 2700, 250},    {"K1", 600, -1800}};

struct StreetDef {
  const char* name;
  const char* from;  // outbound runs from -> to
  const char* to;
};
// A street's index here is its draw key in streetLine and placeStops, its position in kPatterns,
// and picks its runs at 2 s (outbound) and 2 s + 1 (inbound) in the constructor.
const StreetDef kStreets[] = {{"A", "A0", "P"}, {"B", "B0", "P"}, {"G", "G0", "P"},
                              {"J", "J0", "M"}, {"C1", "P", "M"}, {"C2", "M", "Q"},
                              {"D", "Q", "D1"}, {"E", "Q", "E1"}, {"F", "Q", "F1"},
                              {"H", "Q", "H1"}, {"K", "Q", "K1"}};

struct PatternDef {
  int line;
  const char* name;
  bool variant;
  std::vector<std::size_t> streets;  // indexes into kStreets, outbound order
};
// Each street list chains: a street's `to` is the next street's `from`. For example {0, 4, 5, 6}
// is A, C1, C2, D through P, M and Q. The constructor relies on this when it drops the first point
// of each later street.
const PatternDef kPatterns[] = {{0, "10", false, {0, 4, 5, 6}}, {0, "10S", true, {0, 4, 5}},
                                {1, "11", false, {1, 4, 5, 7}}, {1, "11B", true, {1, 4, 5, 8}},
                                {2, "12", false, {2, 4, 5, 9}}, {3, "13", false, {3, 5, 10}}};
// Index of C2 in kStreets.
constexpr std::size_t kCorridorEnd = 5;  // C2: a variant ending on it is a short turn

// Linear search by name; a name not in kNodes throws std::logic_error.
const Node& node(const char* name) {
  for (const Node& n : kNodes) {
    if (std::string(n.name) == name) return n;
  }
  throw std::logic_error(std::string("no node ") + name);
}

// Inverse writes the WGS84 geodesic distance in metres into s.
double geodesicMetres(double lat1, double lon1, double lat2, double lon2) {
  double s = 0;
  GeographicLib::Geodesic::WGS84().Inverse(lat1, lon1, lat2, lon2, s);
  return s;
}

// One street in one direction: its points in running order, its own route links and stops.
struct StreetRun {
  std::vector<std::int64_t> points;
  std::vector<Position> positions;
  std::vector<std::int64_t> links;  // point k to k + 1
  std::vector<double> link_m;
  std::vector<std::string> stop_refs;
  std::vector<std::size_t> stop_link_index;  // the route link holding each stop
  std::vector<double> stop_into_m;           // its distance into that link
};

// Polyline from one node to the other: vertices 30 to 260 m apart along the chord, a sine bend
// of 30 to 120 m to one side with 1 to 3 half waves (none at the ends, which are junctions).
std::vector<Position> streetLine(std::size_t s, const KeyedRandom& random) {
  const Node& a = node(kStreets[s].from);
  const Node& b = node(kStreets[s].to);
  const double de = b.east_m - a.east_m, dn = b.north_m - a.north_m;
  const double chord = std::hypot(de, dn);
  const double amplitude =
      random.uniform({s, 1}, 30, 120) * (random.uniform({s, 2}) < 0.5 ? -1 : 1);
  // With a draw u in [0, 1), 1 + floor(3u) is 1, 2 or 3.
  const double waves = 1 + std::floor(3 * random.uniform({s, 3}));
  const auto at = [&](double x) {
    const double y = amplitude * std::sin(kPi * waves * x / chord);
    return displaced(kCentre, a.east_m + (x * de - y * dn) / chord,
                     a.north_m + (x * dn + y * de) / chord);
  };
  std::vector<Position> out{at(0)};
  double x = 0;
  for (std::uint64_t i = 0;; ++i) {
    x += random.uniform({s, 4, i}, 30, 260);
    // Stops before reaching within 30 m of the end, so the last interior vertex is at least 30 m
    // from the end vertex added after the loop.
    if (x > chord - 30) break;
    out.push_back(at(x));
  }
  out.push_back(at(chord));
  return out;
}

// Stops of one direction: the first 80 to 300 m after the street's start, the last 80 to 300 m
// before its end (so the gap across a junction is 160 to 600 m), gaps of 150 to 800 m between,
// none within 3 m of a vertex. Drawn again with the next attempt key until all hold.
void placeStops(StreetRun& run, std::size_t s, bool outbound, const KeyedRandom& random) {
  std::vector<double> vertex_m{0};
  for (double l : run.link_m) vertex_m.push_back(vertex_m.back() + l);
  const double length = vertex_m.back();
  const std::uint64_t dir = outbound ? 1 : 2;
  for (std::uint64_t attempt = 0;; ++attempt) {
    const double head = random.uniform({s, dir, attempt, 1}, 80, 300);
    const double tail = random.uniform({s, dir, attempt, 2}, 80, 300);
    const double inner = length - head - tail;
    // A short street still gets one gap, which means two stops.
    const std::size_t gaps = static_cast<std::size_t>(std::max(1.0, std::round(inner / 400)));
    std::vector<double> weights;
    double sum = 0;
    for (std::size_t g = 0; g < gaps; ++g) {
      weights.push_back(random.uniform({s, dir, attempt, 3, g}, 0.3, 1.9));
      sum += weights.back();
    }
    std::vector<double> at{head};
    bool ok = true;
    for (double w : weights) {
      const double gap = inner * w / sum;
      ok = ok && gap >= 150 && gap <= 800;
      at.push_back(at.back() + gap);
    }
    for (double o : at) {
      for (double v : vertex_m) ok = ok && std::abs(o - v) > 3;
    }
    // A rejected attempt keeps nothing and redraws with the next attempt key.
    if (!ok) continue;
    for (std::size_t k = 0; k < at.size(); ++k) {
      std::size_t link = 0;
      while (vertex_m[link + 1] < at[k]) ++link;
      // For example "C1-O2" is the second outbound stop on C1.
      run.stop_refs.push_back(std::string(kStreets[s].name) + (outbound ? "-O" : "-I") +
                              std::to_string(k + 1));
      run.stop_link_index.push_back(link);
      run.stop_into_m.push_back(at[k] - vertex_m[link]);
    }
    return;
  }
}

// Plain linear interpolation by fraction f in latitude and longitude, not along the geodesic.
Position along(const Position& a, const Position& b, double f) {
  return {a.latitude + f * (b.latitude - a.latitude),
          a.longitude + f * (b.longitude - a.longitude)};
}

}  // namespace

CityNetwork::CityNetwork(int lines) {
  if (lines < 1 || lines > kCityLines) {
    throw std::invalid_argument("the city has 1 to " + std::to_string(kCityLines) + " lines, not " +
                                std::to_string(lines));
  }
  // Fixed seed, so the geometry is the same for every model seed.
  const KeyedRandom random(kGeometrySeed);
  std::int64_t next_point = 1, next_route_link = 1, next_stop_link = 1;
  std::map<std::string, std::int64_t> node_points;
  std::vector<StreetRun> runs;  // street s outbound at 2 s, inbound at 2 s + 1
  for (std::size_t s = 0; s < std::size(kStreets); ++s) {
    const std::vector<Position> line = streetLine(s, random);
    std::vector<std::int64_t> ids;
    for (std::size_t k = 0; k < line.size(); ++k) {
      // Only a street's first and last vertex are nodes; end is null for interior vertices.
      const char* end = k == 0 ? kStreets[s].from : k + 1 == line.size() ? kStreets[s].to : nullptr;
      // A node that already got a point from an earlier street reuses that id, so streets meeting
      // at P, M or Q share one junction point and paths chain across it. Interior vertices always
      // get a new id and a point row.
      if (end != nullptr && node_points.count(end) != 0) {
        ids.push_back(node_points[end]);
        continue;
      }
      ids.push_back(next_point++);
      if (end != nullptr) node_points[end] = ids.back();
      auto& row = rows_.points.emplace_back();
      row.pointRef = ids.back();
      row.latitude = line[k].latitude;
      row.longitude = line[k].longitude;
    }
    // Both directions share the point ids and positions, reversed for inbound, but each creates
    // its own route links. Route link ids therefore run outbound then inbound, street by street.
    for (bool outbound : {true, false}) {
      StreetRun& run = runs.emplace_back();
      run.points = ids;
      run.positions = line;
      if (!outbound) {
        std::reverse(run.points.begin(), run.points.end());
        std::reverse(run.positions.begin(), run.positions.end());
      }
      for (std::size_t k = 0; k + 1 < run.points.size(); ++k) {
        auto& link = rows_.route_links.emplace_back();
        link.routeLinkRef = next_route_link++;
        link.startPointRef = run.points[k];
        link.endPointRef = run.points[k + 1];
        link.length = geodesicMetres(run.positions[k].latitude, run.positions[k].longitude,
                                     run.positions[k + 1].latitude, run.positions[k + 1].longitude);
        run.links.push_back(link.routeLinkRef);
        run.link_m.push_back(link.length);
      }
      // Needs run.link_m filled by the loop above.
      placeStops(run, s, outbound, random);
      for (std::size_t k = 0; k < run.stop_refs.size(); ++k) {
        const std::size_t l = run.stop_link_index[k];
        // The fraction is the distance into the link over its geodesic length.
        const Position p =
            along(run.positions[l], run.positions[l + 1], run.stop_into_m[k] / run.link_m[l]);
        auto& stop = rows_.stops.emplace_back();
        stop.stopRef = run.stop_refs[k];
        stop.latitude = p.latitude;
        stop.longitude = p.longitude;
      }
    }
  }

  // Keyed by (start stop, end stop) across all patterns. Inbound pairs never meet outbound ones
  // because the stop names carry the direction.
  std::map<std::pair<std::string, std::string>, std::int64_t> pair_links;
  for (const PatternDef& def : kPatterns) {
    // kPatterns is in line order, so skipping higher lines keeps patterns_ in line order.
    if (def.line >= lines) continue;
    for (bool outbound : {true, false}) {
      // The pattern's whole path: points, route links, and each stop's link (index on the path).
      std::vector<std::int64_t> points;
      std::vector<Position> positions;
      std::vector<std::int64_t> links;
      std::vector<double> link_m;
      std::vector<std::string> stops;
      std::vector<std::size_t> stop_link;
      std::vector<double> stop_into;
      std::vector<std::size_t> streets = def.streets;
      // Inbound walks the streets in reverse, each on its inbound run (odd index).
      if (!outbound) std::reverse(streets.begin(), streets.end());
      for (std::size_t s : streets) {
        const StreetRun& run = runs[2 * s + (outbound ? 0 : 1)];
        // After the first street, a run's first point is the previous run's last point (the
        // junction), so it is skipped. This keeps points one longer than links.
        const std::size_t first = points.empty() ? 0 : 1;  // a junction's point is shared
        points.insert(points.end(), run.points.begin() + static_cast<long>(first),
                      run.points.end());
        positions.insert(positions.end(), run.positions.begin() + static_cast<long>(first),
                         run.positions.end());
        for (std::size_t k = 0; k < run.stop_refs.size(); ++k) {
          stops.push_back(run.stop_refs[k]);
          // The path index is taken before this run's links are appended, so it is the count of
          // earlier links plus the index within the run.
          stop_link.push_back(links.size() + run.stop_link_index[k]);
          stop_into.push_back(run.stop_into_m[k]);
        }
        links.insert(links.end(), run.links.begin(), run.links.end());
        link_m.insert(link_m.end(), run.link_m.begin(), run.link_m.end());
      }

      CityPattern& p = patterns_.emplace_back();
      p.line = def.line;
      p.journey_pattern_ref = std::string(def.name) + (outbound ? "-O" : "-I");
      p.variant = def.variant;
      // True only for a variant whose outbound list ends on C2 (10S); 11B ends on F and is not a
      // short turn.
      p.short_turn = def.variant && def.streets.back() == kCorridorEnd;
      p.outbound = outbound;
      // For inbound, streets.front() is the last outbound street, whose `to` node is where the
      // inbound run starts.
      p.start_terminal = outbound ? kStreets[streets.front()].from : kStreets[streets.front()].to;
      p.end_terminal = outbound ? kStreets[streets.back()].to : kStreets[streets.back()].from;
      p.stop_refs = stops;
      // The shape runs from the first stop's route link to the last stop's, as the shape
      // builder draws it from the stop links; offsets are measured from its start.
      const std::size_t from = stop_link.front(), to = stop_link.back();
      for (std::size_t k = from; k <= to + 1; ++k) {
        p.latitudes.push_back(positions[k].latitude);
        p.longitudes.push_back(positions[k].longitude);
        p.vertex_offsets_m.push_back(k == from ? 0 : p.vertex_offsets_m.back() + link_m[k - 1]);
      }
      for (std::size_t k = 0; k < stops.size(); ++k) {
        p.stop_offsets_m.push_back(p.vertex_offsets_m[stop_link[k] - from] + stop_into[k]);
      }
      for (std::size_t k = 0; k + 1 < stops.size(); ++k) {
        const auto key = std::make_pair(stops[k], stops[k + 1]);
        auto it = pair_links.find(key);
        // The first pattern to serve a pair creates its stop link and route-link rows; later
        // patterns, including other lines on the corridor, reuse the id.
        if (it == pair_links.end()) {
          it = pair_links.emplace(key, next_stop_link++).first;
          auto& row = rows_.stop_links.emplace_back();
          row.id = it->second;
          row.startStopRef = stops[k];
          row.endStopRef = stops[k + 1];
          row.isDefault = "Y";
          row.startOffset = stop_into[k];
          // Negative: minus the distance from the end stop to the end of its link. For example, a
          // stop 40 m into a 100 m link gives −60.
          row.endOffset = stop_into[k + 1] - link_m[stop_link[k + 1]];
          const std::size_t a = stop_link[k], b = stop_link[k + 1];
          // Covers the links from the start stop's link to the end stop's link, both included.
          // points[l] and points[l + 1] are link l's ends because points has one more entry than
          // links.
          for (std::size_t l = a; l <= b; ++l) {
            auto& r = rows_.stop_link_route_links.emplace_back();
            r.stopLinkRef = it->second;
            r.routeLinkCount = static_cast<FLQ::int32>(b - a + 1);
            r.routeLinkSeq = static_cast<FLQ::int32>(l - a + 1);
            r.routeLinkRef = links[l];
            r.startPointRef = points[l];
            r.endPointRef = points[l + 1];
            r.length = link_m[l];
          }
        }
        p.stop_links.push_back(it->second);
        // One row per consecutive stop pair of the pattern; count is the pattern's number of
        // pairs.
        auto& assigned = rows_.assigned.emplace_back();
        assigned.journeyPatternRef = p.journey_pattern_ref;
        assigned.count = static_cast<FLQ::int32>(stops.size() - 1);
        assigned.startStopRef = stops[k];
        assigned.endStopRef = stops[k + 1];
        assigned.stopLinkRef = it->second;
      }
    }
  }
}

}  // namespace lumo::serviceday
