// A synthetic spatial network on real WGS84 coordinates, for the tests, tools and benchmarks of the
// shape builder and its neighbours.
//
// Each journey pattern is laid on one polyline: every vertex is a point, every pair of consecutive
// vertices a route link whose length is the WGS84 geodesic distance (GeographicLib), and n stops
// spread along the line are joined by n - 1 stop links in running order. The network is offered in
// three forms that describe the same data:
//   - `cache()`: the SpatialCache the shape constructor holds once every load record has arrived
//     (built directly, not through the intake, so that it can serve as the intake's reference);
//   - the load records of the shape constructor's inputs 0 to 6, in the order a loader delivers
//     them (`stopLinkRows()` ... `journeyShapeStopLinkLists()`);
//   - the database row records the loaders read (`stopLinkRouteLinkRows()`,
//     `assignedStopLinkRows()`, `journeyPatternShapeRows()`, `journeyShapeStopLinkRows()`), which a
//     database writer walks to fill the spatial tables.
// `patterns()` gives the plain description of each pattern, with the stop offsets that the stop
// list of its shape must show.
//
// Ids: points, route links, stop links and journey shapes are numbered from `first_id` in
// generation order, each kind on its own; a journey shape's id within its pattern is 1. Journey
// patterns are "<prefix>JP<k>" (k from 1; on the siri-feed lines "JP<line + 1>", the feed's
// JourneyPatternRef), stops "<pattern>-S<k>" (k from 1). Stops are never shared between patterns.
//
// Stop placement:
//   - kOnVertex: stop k on vertex round(k (V - 1) / (n - 1)); stop-link offsets 0; consecutive
//     stop links meet at the stop's point. Needs V >= n.
//   - kInsideLink: stop k at the geodesic midpoint of route link j_k (j_k strictly increasing, the
//     first stop on the first link, the last on the last); stop link k walks route links j_k to
//     j_(k+1), so consecutive stop links share the route link of their common stop;
//     startOffset = half of link j_k, endOffset = minus half of link j_(k+1). Needs V - 1 >= n.
// Default stop links carry `default_flag`; each pair may also have `alternative_links` others
// (same route links and offsets, flag `other_flag`), loaded before the default, so the pair's
// `dft` is `alternative_links`. With `assign_stop_links`, every pattern's assigned map names the
// default link of each of its pairs.
//
// Construction throws std::invalid_argument for options that cannot be laid (too few vertices).
// A built network is immutable; its accessors may be called from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/SpatialCache.h"
#include "records/SpatialRecords.h"
#include "records/TimetableRecords.h"

namespace lumo::tools {
class SyntheticFleet;
struct FleetOptions;
}  // namespace lumo::tools

namespace com::orvik::qrl::pendar::lumo::main::testing {

enum class StopPlacement { kOnVertex, kInsideLink };

struct NetworkOptions {
  int stops_per_pattern = 10;     // n >= 2
  int vertices_per_pattern = 41;  // V, for lines the generator draws itself (fleet, city)
  StopPlacement placement = StopPlacement::kOnVertex;
  int alternative_links = 0;       // non-default stop links per stop pair
  bool assign_stop_links = true;   // JourneyPatternAssignedStopLinks for every pattern
  std::string default_flag = "Y";  // isDefault of the default stop links
  std::string other_flag = "N";    // isDefault of the alternatives
  std::string prefix;              // prepended to journey pattern refs (and so to stop refs)
  FLQ::int64 first_id = 1;         // first point, route link, stop link and journey shape id
};

// One journey pattern as generated.
struct SyntheticPattern {
  std::string journeyPatternRef;
  FLQ::list<FLQ::float64> coordinates;  // latitude, longitude of each vertex, degrees
  std::vector<FLQ::int64> pointRefs;    // one per vertex
  std::vector<RouteLink> routeLinks;    // vertex k to k + 1; length in metres (geodesic)
  std::vector<std::string> stopRefs;    // n stops in running order
  std::vector<LatLon> stopPositions;    // degrees
  std::vector<std::size_t> stopVertex;  // kOnVertex: the vertex of each stop; kInsideLink: the
                                        // route link (index) holding it
  std::vector<FLQ::int64> stopLinks;    // the n - 1 default stop links in running order
  std::vector<double> stopOffsets_m;    // offset of each stop along the journey (stop-list rule)
  FLQ::int64 journeyShapeRef = 0;       // the pattern's one journey shape (id within pattern 1)
};

class SyntheticNetwork {
 public:
  // One pattern on each polyline (latitude, longitude, ... degrees, at least 2 vertices).
  static SyntheticNetwork onLines(const std::vector<FLQ::list<FLQ::float64>>& lines,
                                  const NetworkOptions& options);
  // One pattern on each line of the fleet ("JP1" ... "JP<lines>", as the feed names them), V
  // vertices evenly spaced along the line's whole length, so the feed's vehicles drive on them.
  static SyntheticNetwork onFleet(const ::lumo::tools::SyntheticFleet& fleet,
                                  const ::lumo::tools::FleetOptions& fleet_options,
                                  const NetworkOptions& options);
  // `patterns` bus-like polylines of V vertices (steps of 20 to 120 m, drifting heading, now and
  // then a sharp turn) starting around (lat0, lon0); the same seed gives the same city.
  static SyntheticNetwork city(int patterns, const NetworkOptions& options, unsigned seed = 7,
                               double lat0 = 47.3769, double lon0 = 8.5417);

  const std::vector<SyntheticPattern>& patterns() const { return patterns_; }
  const SpatialCache& cache() const { return cache_; }

  // Load records, input by input.
  const std::vector<StopLinkRow>& stopLinkRows() const { return stop_link_rows_; }  // 0
  const std::vector<StopLinkRouteLinkList>& stopLinkRouteLinkLists() const {        // 1
    return route_link_lists_;
  }
  const std::vector<JourneyPatternAssignedStopLinks>& assignedStopLinkLists() const {  // 2
    return assigned_lists_;
  }
  const std::vector<PointPositionRow>& pointRows() const { return point_rows_; }     // 3
  const std::vector<BusStopPositionRow>& busStopRows() const { return stop_rows_; }  // 4
  const std::vector<JourneyPatternShapeList>& journeyPatternShapeLists() const {     // 5
    return pattern_shape_lists_;
  }
  const std::vector<JourneyShapeStopLinkList>& journeyShapeStopLinkLists() const {  // 6
    return shape_stop_link_lists_;
  }

  // Database rows behind inputs 1, 2, 5 and 6 (counts and 1-based sequence numbers filled).
  const std::vector<StopLinkRouteLinkRow>& stopLinkRouteLinkRows() const {
    return route_link_rows_;
  }
  const std::vector<AssignedStopLinkRow>& assignedStopLinkRows() const { return assigned_rows_; }
  const std::vector<JourneyPatternShapeRow>& journeyPatternShapeRows() const {
    return pattern_shape_rows_;
  }
  const std::vector<JourneyShapeStopLinkRow>& journeyShapeStopLinkRows() const {
    return shape_stop_link_rows_;
  }

  // A dated vehicle journey of pattern `pattern` calling at each of its stops: aimed arrival and
  // departure at `start_unix_s` (default 2026-12-14 06:00 UTC) + 120 s per stop.
  DatedVehicleJourney journey(std::size_t pattern, const std::string& datedVehicleJourneyRef,
                              const std::string& date = "2026-12-14",
                              std::int64_t start_unix_s = 1797228000) const;

 private:
  SyntheticNetwork() = default;
  void addPattern(const std::string& journeyPatternRef, const FLQ::list<FLQ::float64>& line,
                  const NetworkOptions& options);

  FLQ::int64 next_point_ = 1, next_route_link_ = 1, next_stop_link_ = 1, next_shape_ = 1;
  std::vector<SyntheticPattern> patterns_;
  SpatialCache cache_;
  std::vector<StopLinkRow> stop_link_rows_;
  std::vector<StopLinkRouteLinkList> route_link_lists_;
  std::vector<JourneyPatternAssignedStopLinks> assigned_lists_;
  std::vector<PointPositionRow> point_rows_;
  std::vector<BusStopPositionRow> stop_rows_;
  std::vector<JourneyPatternShapeList> pattern_shape_lists_;
  std::vector<JourneyShapeStopLinkList> shape_stop_link_lists_;
  std::vector<StopLinkRouteLinkRow> route_link_rows_;
  std::vector<AssignedStopLinkRow> assigned_rows_;
  std::vector<JourneyPatternShapeRow> pattern_shape_rows_;
  std::vector<JourneyShapeStopLinkRow> shape_stop_link_rows_;
};

}  // namespace com::orvik::qrl::pendar::lumo::main::testing
