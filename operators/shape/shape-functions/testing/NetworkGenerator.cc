/*
 * Builds a synthetic network by turning each input into WGS84 polylines of interleaved latitude
 * and longitude and handing each polyline to addPattern. addPattern lays the pattern's points,
 * route links, stops, stop links and journey shape into the cache, and writes the same data into
 * the load-record and database-row vectors. The four id counters are set from first_id once per
 * network and then keep counting across patterns, so ids of one kind never repeat within a
 * network. journey reads a finished pattern back to build a timetable that calls at each of its
 * stops.
 */
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <stdexcept>

#include "platform/geodesy-binding/tests/ShapeFixtures.h"
#include "tools/siri-feed/SyntheticFleet.h"

namespace com::orvik::qrl::pendar::lumo::main::testing {
namespace {

// GeographicLib's WGS84() returns one static instance, so every call here shares the same
// ellipsoid object.
const GeographicLib::Geodesic& wgs84() { return GeographicLib::Geodesic::WGS84(); }

// The Inverse overload with a single output gives only the geodesic distance s, in metres, for
// points in degrees.
double geodesicLength(double lat1, double lon1, double lat2, double lon2) {
  double s;
  wgs84().Inverse(lat1, lon1, lat2, lon2, s);
  return s;
}

// The point halfway along the geodesic from vertex k to vertex k + 1.
LatLon midpoint(const FLQ::list<FLQ::float64>& c, std::size_t k) {
  // Vertex k sits at c[2k], c[2k + 1], so k + 1 must be below the vertex count. Inverse gives the
  // distance and the start azimuth, and Direct walks half that distance along azi1. The result
  // lies on the geodesic, not at the mean of the degrees.
  double s, azi1, azi2;
  wgs84().Inverse(c[2 * k], c[2 * k + 1], c[2 * k + 2], c[2 * k + 3], s, azi1, azi2);
  LatLon m;
  wgs84().Direct(c[2 * k], c[2 * k + 1], azi1, s / 2, m.latitude, m.longitude);
  return m;
}

// round(k (count - 1) / (n - 1)): n indexes from 0 to count - 1, strictly increasing when
// count >= n.
std::size_t spread(int k, int n, std::size_t count) {
  // Example: n = 4 stops over count = 10 gives k * 9 / 3, which is 0, 3, 6 and 9. n - 1 is the
  // divisor, and addPattern checks that n >= 2 before it calls this.
  return static_cast<std::size_t>(std::lround(double(k) * double(count - 1) / double(n - 1)));
}

}  // namespace

// Patterns are named in input order. A bad line throws inside addPattern, and the exception leaves
// this local network unreturned.
SyntheticNetwork SyntheticNetwork::onLines(const std::vector<FLQ::list<FLQ::float64>>& lines,
                                           const NetworkOptions& options) {
  SyntheticNetwork net;
  // The chained assignment starts all four kinds at first_id, and each kind then counts on its
  // own.
  net.next_point_ = net.next_route_link_ = net.next_stop_link_ = net.next_shape_ = options.first_id;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    net.addPattern(options.prefix + "JP" + std::to_string(k + 1), lines[k], options);
  }
  return net;
}

SyntheticNetwork SyntheticNetwork::onFleet(const ::lumo::tools::SyntheticFleet& fleet,
                                           const ::lumo::tools::FleetOptions& fleet_options,
                                           const NetworkOptions& options) {
  // V is checked here because the loop below divides by v - 1. onLines takes its vertex counts
  // from the lines instead.
  if (options.vertices_per_pattern < 2) throw std::invalid_argument("fewer than 2 vertices");
  SyntheticNetwork net;
  net.next_point_ = net.next_route_link_ = net.next_stop_link_ = net.next_shape_ = options.first_id;
  const int v = options.vertices_per_pattern;
  for (int line = 0; line < fleet_options.lines; ++line) {
    FLQ::list<FLQ::float64> coordinates;
    for (int k = 0; k < v; ++k) {
      double lat, lon;
      // Vertex k is requested at line_length_m * k / (v - 1) along the line. For example, V = 41
      // on a 2000 m line samples every 50 m, from 0 to 2000.
      fleet.position(line, fleet_options.line_length_m * k / (v - 1), lat, lon);
      coordinates.push_back(lat);
      coordinates.push_back(lon);
    }
    net.addPattern(options.prefix + "JP" + std::to_string(line + 1), coordinates, options);
  }
  return net;
}

SyntheticNetwork SyntheticNetwork::city(int patterns, const NetworkOptions& options, unsigned seed,
                                        double lat0, double lon0) {
  std::vector<FLQ::list<FLQ::float64>> lines;
  // With k % 10 for latitude and k / 10 % 10 for longitude, pattern 23 starts at (lat0 + 0.03,
  // lon0 + 0.03). Start points repeat after 100 patterns, while seed + k still makes each line
  // different.
  for (int k = 0; k < patterns; ++k) {
    // Starts on a 10 x 10 grid of about 1.1 km cells, so the lines cross each other.
    lines.push_back(GIS::testing::cityShape(options.vertices_per_pattern, lat0 + 0.01 * (k % 10),
                                            lon0 + 0.015 * (k / 10 % 10),
                                            seed + static_cast<unsigned>(k)));
  }
  // All randomness lies in cityShape. Ids and names then follow the onLines rules.
  return onLines(lines, options);
}

void SyntheticNetwork::addPattern(const std::string& journeyPatternRef,
                                  const FLQ::list<FLQ::float64>& line,
                                  const NetworkOptions& options) {
  const std::size_t vertices = line.size() / 2;
  const int n = options.stops_per_pattern;
  const bool inside = options.placement == StopPlacement::kInsideLink;
  // Every check comes before any member is changed, so a rejected line leaves the network as it
  // was. The line must hold whole latitude and longitude pairs.
  if (line.size() % 2 != 0 || vertices < 2) throw std::invalid_argument("line with < 2 vertices");
  if (n < 2) throw std::invalid_argument("fewer than 2 stops per pattern");
  // kOnVertex needs one vertex per stop. kInsideLink needs one route link per stop, and V vertices
  // give only V - 1 links, so n = 10 inside a link needs V >= 11.
  if (vertices < static_cast<std::size_t>(n) + (inside ? 1 : 0)) {
    throw std::invalid_argument(journeyPatternRef + ": too few vertices for its stops");
  }

  SyntheticPattern p;
  p.journeyPatternRef = journeyPatternRef;
  p.coordinates = line;
  // Each vertex becomes a new point with the next id. Its position goes both into the load row and
  // into the cache's points map.
  for (std::size_t k = 0; k < vertices; ++k) {
    p.pointRefs.push_back(next_point_++);
    point_rows_.push_back({});
    PointPositionRow& row = point_rows_.back();
    row.pointRef = p.pointRefs.back();
    row.latitude = line[2 * k];
    row.longitude = line[2 * k + 1];
    cache_.points[row.pointRef] = LatLon{};
    cache_.points[row.pointRef].latitude = row.latitude;
    cache_.points[row.pointRef].longitude = row.longitude;
  }
  // Route link k joins vertex k to vertex k + 1. The stop links below copy these links by value.
  for (std::size_t k = 0; k + 1 < vertices; ++k) {
    RouteLink r;
    r.routeLinkRef = next_route_link_++;
    r.startPointRef = p.pointRefs[k];
    r.endPointRef = p.pointRefs[k + 1];
    r.length = geodesicLength(line[2 * k], line[2 * k + 1], line[2 * k + 2], line[2 * k + 3]);
    p.routeLinks.push_back(r);
  }

  // Stops.
  for (int k = 0; k < n; ++k) {
    // Stops are spread over vertex indexes 0 to V - 1, or over link indexes 0 to V - 2 when
    // inside. Example: n = 3 and V = 5 gives vertices 0, 2, 4, or links 0, 2, 3 inside, since
    // round(1.5) is 2.
    const std::size_t at = spread(k, n, inside ? vertices - 1 : vertices);
    p.stopVertex.push_back(at);
    p.stopRefs.push_back(journeyPatternRef + "-S" + std::to_string(k + 1));
    LatLon pos;
    if (inside) {
      // This is the midpoint of link `at`, between vertex at and vertex at + 1.
      pos = midpoint(line, at);
    } else {
      pos.latitude = line[2 * at];
      pos.longitude = line[2 * at + 1];
    }
    p.stopPositions.push_back(pos);
    BusStopPositionRow row;
    row.stopRef = p.stopRefs.back();
    row.latitude = pos.latitude;
    row.longitude = pos.longitude;
    stop_rows_.push_back(row);
    cache_.stopPoints[row.stopRef] = pos;
  }

  // Stop links: alternatives first, then the default, for each pair in running order.
  double offset = inside ? p.routeLinks[p.stopVertex[0]].length / 2 : 0;
  // The first stop's offset is 0 on a vertex, or half its own link when inside, because the stop
  // list measures from the start of the first route link.
  p.stopOffsets_m.push_back(offset);
  FLQ::map<StopPair, FLQ::int64> assigned;
  for (int k = 0; k + 1 < n; ++k) {
    const std::size_t first = p.stopVertex[k];
    // On a vertex, the last link is the one ending at the next stop's vertex, so stops on vertices
    // 0 and 4 use links 0 to 3. Inside, it is the next stop's own link.
    const std::size_t last = inside ? p.stopVertex[k + 1] : p.stopVertex[k + 1] - 1;
    StopLinkDetail d;
    d.startStopRef = p.stopRefs[k];
    d.endStopRef = p.stopRefs[k + 1];
    // startOffset drops the part of the first link before the stop, and the negative endOffset
    // drops the part of the last link after the next stop.
    d.startOffset = inside ? p.routeLinks[first].length / 2 : 0;
    d.endOffset = inside ? -p.routeLinks[last].length / 2 : 0;
    for (std::size_t r = first; r <= last; ++r) d.routeLinks.push_back(p.routeLinks[r]);
    double length = 0;
    for (const RouteLink& r : d.routeLinks) length += r.length;
    // This is the stop-list rule. Example inside, with 100 m links and stops on links 0 and 2: the
    // first offset is 50, then 300 + (50 - 50) - 50 = 250, which is the midpoint of link 2.
    offset = length + (offset - d.startOffset) + d.endOffset;
    p.stopOffsets_m.push_back(offset);

    StopPair pair;
    pair.startStopRef = d.startStopRef;
    pair.endStopRef = d.endStopRef;
    // operator[] creates the pair's choice entry. Every link of this pair, alternatives and
    // default alike, is appended to its `all` list.
    StopLinkChoice& choice = cache_.stopLinks[pair];
    // The loop runs alternative_links + 1 times, and the last pass is the default. With 2
    // alternatives, ids x and x + 1 are alternatives, x + 2 is the default, and dft = 2.
    for (int a = 0; a <= options.alternative_links; ++a) {
      const bool is_default = a == options.alternative_links;
      d.id = next_stop_link_++;
      d.isDefault = is_default ? options.default_flag : options.other_flag;
      // The map receives d as it stands in this pass, with this pass's id and flag.
      cache_.stopLinkMap[d.id] = d;
      choice.all.push_back(d.id);
      if (is_default) choice.dft = static_cast<FLQ::int32>(choice.all.size() - 1);

      StopLinkRow row;
      row.id = d.id;
      row.startStopRef = d.startStopRef;
      row.endStopRef = d.endStopRef;
      row.isDefault = d.isDefault;
      row.startOffset = d.startOffset;
      row.endOffset = d.endOffset;
      stop_link_rows_.push_back(row);
      StopLinkRouteLinkList list;
      list.stopLinkRef = d.id;
      list.routeLinks = d.routeLinks;
      route_link_lists_.push_back(list);
      // There is one database row per route link, with 1-based seq and the link count repeated on
      // each row.
      for (std::size_t r = 0; r < d.routeLinks.size(); ++r) {
        StopLinkRouteLinkRow rr;
        rr.stopLinkRef = d.id;
        rr.routeLinkCount = static_cast<FLQ::int32>(d.routeLinks.size());
        rr.routeLinkSeq = static_cast<FLQ::int32>(r + 1);
        rr.routeLinkRef = d.routeLinks[r].routeLinkRef;
        rr.startPointRef = d.routeLinks[r].startPointRef;
        rr.endPointRef = d.routeLinks[r].endPointRef;
        rr.length = d.routeLinks[r].length;
        route_link_rows_.push_back(rr);
      }
    }
    // After the loop, d holds the default link, so the pattern and its assigned map name the
    // default.
    p.stopLinks.push_back(d.id);
    assigned[pair] = d.id;
  }

  // When assignment is off, the cache gets no assignedStopLinks entry for the pattern at all,
  // rather than an empty one.
  if (options.assign_stop_links) {
    JourneyPatternAssignedStopLinks list;
    list.journeyPatternRef = journeyPatternRef;
    list.stopLinks = assigned;
    assigned_lists_.push_back(list);
    cache_.assignedStopLinks[list.journeyPatternRef] = assigned;
    for (int k = 0; k + 1 < n; ++k) {
      AssignedStopLinkRow row;
      row.journeyPatternRef = journeyPatternRef;
      row.count = n - 1;
      row.startStopRef = p.stopRefs[k];
      row.endStopRef = p.stopRefs[k + 1];
      row.stopLinkRef = p.stopLinks[k];
      assigned_rows_.push_back(row);
    }
  }

  // The pattern's journey shape.
  p.journeyShapeRef = next_shape_++;
  // Each pattern gets exactly one shape item, whose id within the pattern is 1.
  JourneyShapeRefItem item;
  item.id = 1;
  item.journeyShapeRef = p.journeyShapeRef;
  JourneyPatternShapeList shapes;
  shapes.journeyPatternRef = journeyPatternRef;
  shapes.journeyShapes.push_back(item);
  pattern_shape_lists_.push_back(shapes);
  // Plain assignment replaces any shape list already stored under this pattern ref.
  cache_.journeyPatternShape[shapes.journeyPatternRef] = shapes.journeyShapes;
  JourneyPatternShapeRow shape_row;
  shape_row.journeyPatternRef = journeyPatternRef;
  shape_row.count = 1;
  shape_row.id = item.id;
  shape_row.journeyShapeRef = item.journeyShapeRef;
  pattern_shape_rows_.push_back(shape_row);

  JourneyShapeStopLinkList links;
  links.journeyShapeRef = p.journeyShapeRef;
  links.stopLinks.assign(p.stopLinks.begin(), p.stopLinks.end());
  shape_stop_link_lists_.push_back(links);
  // The shape's stop links are the defaults in running order, so its stop list yields the offsets
  // recorded in stopOffsets_m.
  cache_.journeyShape[links.journeyShapeRef] = links.stopLinks;
  for (std::size_t k = 0; k < p.stopLinks.size(); ++k) {
    JourneyShapeStopLinkRow row;
    row.journeyShapeRef = p.journeyShapeRef;
    row.stopLinkCount = static_cast<FLQ::int32>(p.stopLinks.size());
    row.stopLinkSeq = static_cast<FLQ::int32>(k + 1);
    row.stopLinkRef = p.stopLinks[k];
    shape_stop_link_rows_.push_back(row);
  }

  // The pattern is moved in only after every step above that reads p.
  patterns_.push_back(std::move(p));
}

DatedVehicleJourney SyntheticNetwork::journey(std::size_t pattern,
                                              const std::string& datedVehicleJourneyRef,
                                              const std::string& date,
                                              std::int64_t start_unix_s) const {
  // at() throws std::out_of_range for a pattern index beyond patterns_.
  const SyntheticPattern& p = patterns_.at(pattern);
  DatedVehicleJourney j;
  j.datedVehicleJourneyRef = datedVehicleJourneyRef;
  j.date = date;
  j.journeyPatternRef = p.journeyPatternRef;
  for (std::size_t k = 0; k < p.stopRefs.size(); ++k) {
    DatedCall call;
    call.stopRef = p.stopRefs[k];
    // Stop k is due 120 * k seconds after start_unix_s, so the fourth stop (k = 3) is due 360 s
    // after it. Departure equals arrival, with no dwell.
    call.aimedArrivalTime = FLQ::timestamp(start_unix_s + 120 * static_cast<std::int64_t>(k), 0);
    call.aimedDepartureTime = call.aimedArrivalTime;
    j.datedCall.push_back(call);
  }
  return j;
}

}  // namespace com::orvik::qrl::pendar::lumo::main::testing
