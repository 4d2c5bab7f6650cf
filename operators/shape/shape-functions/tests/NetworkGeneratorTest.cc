/*
 * Checks the synthetic network generator. The database rows it emits, regrouped per key, must
 * rebuild its in-memory load lists. Networks laid on a fleet's lines take their names, first point
 * id and stop positions from that fleet. The row counts follow from the options: 3 patterns of 5
 * stops give 4 stop links each, doubled by one alternative link, plus 30 points and 5 bus stops
 * per pattern.
 */
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>

#include "tools/siri-feed/SyntheticFleet.h"

namespace com::orvik::qrl::pendar::lumo::main::testing {
namespace {

// The database rows, grouped by their key as the loaders group them, give the list records; the
// counts and 1-based sequence numbers are those the rows announce.
TEST(NetworkGenerator, DatabaseRowsGroupIntoTheLoadRecords) {
  NetworkOptions options;
  options.stops_per_pattern = 5;
  options.vertices_per_pattern = 30;
  options.alternative_links = 1;
  options.placement = StopPlacement::kInsideLink;
  const SyntheticNetwork net = SyntheticNetwork::city(3, options);

  std::map<FLQ::int64, FLQ::list<RouteLink>> routeLinks;
  for (const StopLinkRouteLinkRow& r : net.stopLinkRouteLinkRows()) {
    FLQ::list<RouteLink>& links = routeLinks[r.stopLinkRef];
    // Rows for one stop link must arrive in route-link order, so the Nth row seen for a key
    // carries sequence N.
    EXPECT_EQ(r.routeLinkSeq, static_cast<FLQ::int32>(links.size() + 1));
    links.push_back(RouteLink{});
    links.back().routeLinkRef = r.routeLinkRef;
    links.back().startPointRef = r.startPointRef;
    links.back().endPointRef = r.endPointRef;
    links.back().length = r.length;
  }
  // Every stop link that has rows must have a list, and no list may lack rows.
  ASSERT_EQ(routeLinks.size(), net.stopLinkRouteLinkLists().size());
  for (const StopLinkRouteLinkList& list : net.stopLinkRouteLinkLists()) {
    EXPECT_TRUE(routeLinks.at(list.stopLinkRef) == list.routeLinks);
  }

  std::map<FLQ::int64, FLQ::list<FLQ::int64>> shapeLinks;
  for (const JourneyShapeStopLinkRow& r : net.journeyShapeStopLinkRows()) {
    shapeLinks[r.journeyShapeRef].push_back(r.stopLinkRef);
    // Each journey shape covers the 4 stop links between its 5 stops, and every row repeats that
    // count.
    EXPECT_EQ(r.stopLinkCount, 4);
  }
  for (const JourneyShapeStopLinkList& list : net.journeyShapeStopLinkLists()) {
    EXPECT_EQ(shapeLinks.at(list.journeyShapeRef), list.stopLinks);
  }

  std::map<std::string, FLQ::map<StopPair, FLQ::int64>> assigned;
  for (const AssignedStopLinkRow& r : net.assignedStopLinkRows()) {
    StopPair pair;
    pair.startStopRef = r.startStopRef;
    pair.endStopRef = r.endStopRef;
    assigned[r.journeyPatternRef.toUTF8()][pair] = r.stopLinkRef;
    EXPECT_EQ(r.count, 4);
  }
  // One assigned list per pattern, each keyed by stop pair to the chosen stop link.
  ASSERT_EQ(net.assignedStopLinkLists().size(), 3u);
  for (const JourneyPatternAssignedStopLinks& list : net.assignedStopLinkLists()) {
    EXPECT_EQ(assigned.at(list.journeyPatternRef.toUTF8()), list.stopLinks);
  }
  EXPECT_EQ(net.journeyPatternShapeRows().size(), 3u);
  EXPECT_EQ(net.stopLinkRows().size(), 3u * 4 * 2);
  EXPECT_EQ(net.pointRows().size(), 3u * 30);
  EXPECT_EQ(net.busStopRows().size(), 3u * 5);
}

TEST(NetworkGenerator, NamesAndPlacement) {
  ::lumo::tools::FleetOptions fleet_options;
  const ::lumo::tools::SyntheticFleet fleet(fleet_options);
  NetworkOptions options;
  options.first_id = 1000;
  const SyntheticNetwork net = SyntheticNetwork::onFleet(fleet, fleet_options, options);
  // The default fleet gives 4 patterns, and index 1 is taken from the feed's second line.
  ASSERT_EQ(net.patterns().size(), 4u);
  const SyntheticPattern& p = net.patterns()[1];
  EXPECT_EQ(p.journeyPatternRef, "JP2");  // the feed's JourneyPatternRef of line 1
  EXPECT_EQ(p.stopRefs.front(), "JP2-S1");
  // first_id sets the ref of the first generated point.
  EXPECT_EQ(net.patterns()[0].pointRefs.front(), 1000);
  EXPECT_EQ(p.stopOffsets_m.front(), 0);
  // Stops on vertices, the last at the line's end: the line's length, 6 km plus its bends.
  EXPECT_EQ(p.stopVertex.back(), 40u);
  EXPECT_GT(p.stopOffsets_m.back(), 6000);
  EXPECT_LT(p.stopOffsets_m.back(), 6600);
  double lat, lon;
  fleet.position(1, 6000, lat, lon);
  EXPECT_EQ(p.stopPositions.back().latitude, lat);
  EXPECT_EQ(p.stopPositions.back().longitude, lon);

  options.stops_per_pattern = 41;
  options.placement = StopPlacement::kInsideLink;
  // The same line with 41 stops placed inside route links is refused with invalid_argument, not
  // built.
  EXPECT_THROW(SyntheticNetwork::onFleet(fleet, fleet_options, options), std::invalid_argument);
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main::testing
