/*
 * Checks that SpatialCacheIntake folds each kind of load record into a SpatialCache. Stop-link
 * rows build each stop pair's list of link ids and its default index, and they report the pair
 * through an out key. Route-link, shape and assignment lists replace earlier entries whole. Point
 * and stop positions outside the WGS84 degree ranges are refused with two log lines each. The
 * fixture gives every test a fresh intake with fixed default settings, a cache and a key, and its
 * log capture lets tests assert the texts and message keys written. The last test follows a
 * refused point into GetPhysicalJourneyShape to check the failure it names.
 */
#include "operators/shape/shape-functions/SpatialCacheIntake.h"

#include <gtest/gtest.h>

#include <limits>
#include <utility>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/PhysicalShape.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using testing::NetworkOptions;
using testing::SyntheticNetwork;

// Default settings for most tests. Both "Y" and "true" mark a default row, matched exactly. An
// offset of 1 makes the index point at the row just appended: a list of size 2 minus 1 gives index
// 1.
StopLinkDefaultSettings defaults() {
  StopLinkDefaultSettings s;
  s.initialDefaultIndex = 0;
  s.defaultFlagValue1 = "Y";
  s.defaultFlagValue2 = "true";
  s.defaultIndexOffset = 1;
  return s;
}

// A stop-link row with fixed offsets 5 and -7, so a test can check that the row's offsets reach
// the stored detail unchanged.
StopLinkRow row(FLQ::int64 id, const char* from, const char* to, const char* flag) {
  StopLinkRow r;
  r.id = id;
  r.startStopRef = from;
  r.endStopRef = to;
  r.isDefault = flag;
  r.startOffset = 5;
  r.endOffset = -7;
  return r;
}

StopPair pair(const char* from, const char* to) {
  StopPair p;
  p.startStopRef = from;
  p.endStopRef = to;
  return p;
}

RouteLink link(FLQ::int64 ref, FLQ::int64 from, FLQ::int64 to, double length) {
  RouteLink r;
  r.routeLinkRef = ref;
  r.startPointRef = from;
  r.endPointRef = to;
  r.length = length;
  return r;
}

// key_ is the out argument that the stop-link row overload writes with the row's stop pair.
class SpatialCacheIntakeTest : public ZWLogger::testing::LogCapture {
 protected:
  SpatialCacheIntake intake_{defaults()};
  SpatialCache cache_;
  StopPair key_;
};

// Every load record of a generated network, each input after the others and in reverse, gives the
// cache that the generator describes; nothing is logged.
TEST_F(SpatialCacheIntakeTest, LoadsAGeneratedNetworkInAnyInputOrder) {
  NetworkOptions options;
  options.stops_per_pattern = 6;
  options.vertices_per_pattern = 12;
  options.alternative_links = 2;
  options.default_flag = "Y";
  options.other_flag = "N";
  const SyntheticNetwork net = SyntheticNetwork::city(3, options);
  // Each pass loads into its own cache. Only the stop-link rows move, from first to last, which
  // checks that lists applied before their rows are merged rather than lost.
  for (bool reversed : {false, true}) {
    SCOPED_TRACE(reversed ? "inputs 6 to 0" : "inputs 0 to 6");
    SpatialCache cache;
    auto all = [&](const auto& records) {
      for (const auto& r : records) intake_.apply(r, cache);
    };
    auto rows = [&] {
      for (const auto& r : net.stopLinkRows()) intake_.apply(r, cache, key_);
    };
    if (!reversed) rows();
    all(net.stopLinkRouteLinkLists());
    all(net.assignedStopLinkLists());
    all(net.pointRows());
    all(net.busStopRows());
    all(net.journeyPatternShapeLists());
    all(net.journeyShapeStopLinkLists());
    if (reversed) rows();
    EXPECT_TRUE(cache == net.cache());
    EXPECT_EQ(cache.stopLinks.at(pair("JP1-S1", "JP1-S2")).dft, 2);
  }
  // Checked once after both passes: neither order may log anything.
  EXPECT_TRUE(texts().empty());
}

// Port 0 against the stop pair's choice, row by row.
TEST_F(SpatialCacheIntakeTest, DefaultOfAStopPair) {
  // Each case feeds one row per flag for the pair A->B, with ids 10, 11 and so on. At each marked
  // row, the default index is the list size minus defaultIndexOffset. For flags Y, N, true: Y
  // gives 1 - 1 = 0, N keeps it, and true gives 3 - 1 = 2.
  struct Case {
    const char* name;
    std::vector<const char*> flags;  // isDefault of rows 1, 2, ... of one pair
    FLQ::int32 dft;
  };
  // The last three cases show that flag matching is exact. A different case, surrounding blanks or
  // an empty text mark nothing, so the index stays at initialDefaultIndex 0.
  const Case cases[] = {
      {"no row marked: the initial index", {"N", "N", "N"}, 0},
      {"one marked", {"N", "Y", "N"}, 1},
      {"two marked: the later wins", {"Y", "N", "true"}, 2},
      {"either flag value", {"N", "true"}, 1},
      {"case differs", {"N", "y", "TRUE"}, 0},
      {"blanks differ", {"N", " Y", "Y ", "true\t"}, 0},
      {"empty text", {"N", ""}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh cache per case, so ids and indices from earlier cases do not carry over.
    SpatialCache cache;
    FLQ::list<FLQ::int64> ids;
    for (std::size_t k = 0; k < c.flags.size(); ++k) {
      ids.push_back(static_cast<FLQ::int64>(k + 10));
      intake_.apply(row(ids.back(), "A", "B", c.flags[k]), cache, key_);
    }
    const StopLinkChoice& choice = cache.stopLinks.at(pair("A", "B"));
    EXPECT_EQ(choice.dft, c.dft);
    // Every row's id is appended in arrival order, whether it is marked or not.
    EXPECT_EQ(choice.all, ids);
    // After each row, key_ holds that row's stop pair.
    EXPECT_TRUE(key_ == pair("A", "B"));
  }
}

// The initial settings seed a new pair: its list starts with initialStopLinkList and the offset
// counts from the end of the list after the append.
TEST_F(SpatialCacheIntakeTest, InitialSettingsSeedANewPair) {
  // Trace: row 1 ("N") starts from the list {99}, appends 1 and keeps the initial index 3, even
  // though 3 lies past the list's end. Row 2 ("Y") appends 2, giving size 3 and index 3 - 2 = 1,
  // the position of id 1.
  StopLinkDefaultSettings s = defaults();
  s.initialDefaultIndex = 3;
  s.initialStopLinkList = {99};
  s.defaultIndexOffset = 2;
  const SpatialCacheIntake intake(s);
  intake.apply(row(1, "A", "B", "N"), cache_, key_);
  EXPECT_EQ(cache_.stopLinks.at(pair("A", "B")).dft, 3);
  intake.apply(row(2, "A", "B", "Y"), cache_, key_);
  EXPECT_EQ(cache_.stopLinks.at(pair("A", "B")).dft, 1);
  EXPECT_EQ(cache_.stopLinks.at(pair("A", "B")).all, (FLQ::list<FLQ::int64>{99, 1, 2}));
}

// A route-link list that arrives first creates a detail, keyed by stopLinkRef, that holds only its
// id. The row then fills in the stop refs, flag and offsets without dropping those route links.
TEST_F(SpatialCacheIntakeTest, RouteLinksBeforeTheirRowAreKept) {
  StopLinkRouteLinkList links;
  links.stopLinkRef = 7;
  links.routeLinks = {link(1, 10, 11, 100), link(2, 11, 12, 50)};
  intake_.apply(links, cache_);
  EXPECT_EQ(cache_.stopLinkMap.at(7).id, 7);
  EXPECT_TRUE(cache_.stopLinkMap.at(7).startStopRef.empty());

  intake_.apply(row(7, "A", "B", "Y"), cache_, key_);
  const StopLinkDetail& d = cache_.stopLinkMap.at(7);
  EXPECT_EQ(d.startStopRef, FLQ::ustring("A"));
  EXPECT_EQ(d.endStopRef, FLQ::ustring("B"));
  EXPECT_EQ(d.isDefault, FLQ::ustring("Y"));
  EXPECT_EQ(d.startOffset, 5);
  EXPECT_EQ(d.endOffset, -7);
  EXPECT_TRUE(d.routeLinks == links.routeLinks);

  // A later list replaces the route links and leaves the rest.
  links.routeLinks = {link(3, 20, 21, 10)};
  intake_.apply(links, cache_);
  EXPECT_TRUE(cache_.stopLinkMap.at(7).routeLinks == links.routeLinks);
  EXPECT_EQ(cache_.stopLinkMap.at(7).startStopRef, FLQ::ustring("A"));
}

// Lists replace what a pattern or shape held, whole; an empty assignment map stays empty.
TEST_F(SpatialCacheIntakeTest, ListsReplaceWhole) {
  JourneyPatternShapeList shapes;
  shapes.journeyPatternRef = "JP1";
  JourneyShapeRefItem item;
  item.id = 1, item.journeyShapeRef = 100;
  shapes.journeyShapes = {item};
  item.id = 2, item.journeyShapeRef = 200;
  shapes.journeyShapes.push_back(item);
  intake_.apply(shapes, cache_);
  item.id = 3, item.journeyShapeRef = 300;
  // Puts an extra item straight into the cache, so the next apply must drop it. This shows the
  // list is replaced rather than merged.
  cache_.journeyPatternShape.at("JP1").insert(cache_.journeyPatternShape.at("JP1").begin(), item);
  shapes.journeyShapes = {shapes.journeyShapes[1]};
  intake_.apply(shapes, cache_);
  EXPECT_TRUE(cache_.journeyPatternShape.at("JP1") == shapes.journeyShapes);

  JourneyPatternAssignedStopLinks assigned;
  assigned.journeyPatternRef = "JP1";
  assigned.stopLinks[pair("A", "B")] = 5;
  assigned.stopLinks[pair("B", "C")] = 6;
  intake_.apply(assigned, cache_);
  // An emptied map is still stored under its pattern, so the pattern stays known with no
  // assignments.
  assigned.stopLinks.clear();
  intake_.apply(assigned, cache_);
  ASSERT_EQ(cache_.assignedStopLinks.count("JP1"), 1u);
  EXPECT_TRUE(cache_.assignedStopLinks.at("JP1").empty());

  JourneyShapeStopLinkList links;
  links.journeyShapeRef = 100;
  links.stopLinks = {1, 2, 3};
  intake_.apply(links, cache_);
  links.stopLinks = {4};
  intake_.apply(links, cache_);
  EXPECT_EQ(cache_.journeyShape.at(100), (FLQ::list<FLQ::int64>{4}));

  // A second row for the same point overwrites its position, and a valid position logs nothing.
  PointPositionRow point;
  point.pointRef = 1, point.latitude = 47, point.longitude = 8;
  intake_.apply(point, cache_);
  point.latitude = 46;
  intake_.apply(point, cache_);
  EXPECT_EQ(cache_.points.at(1).latitude, 46);
  EXPECT_TRUE(texts().empty());
}

// A point or stop whose position is no WGS84 position in degrees is refused by its key and cause,
// and keeps the position it had; the edges of the ranges are positions.
TEST_F(SpatialCacheIntakeTest, PositionsThatAreNoWgs84PositionsAreRefused) {
  // Each case is applied as a point and then as a stop with the same position. Each refusal logs a
  // message-key line and then a reason line, four lines per case. The cause is searched for as a
  // substring, with values printed as nan, -inf and 1e+308.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double latitude, longitude;
    const char* cause;
  };
  const Case cases[] = {
      {"NaN longitude", 47.375, nan, "latitude 47.375, longitude nan"},
      {"NaN latitude", nan, 8.5, "latitude nan, longitude 8.5"},
      {"infinite", 47.375, -inf, "longitude -inf"},
      {"1e308", 1e308, 8.5, "latitude 1e+308"},
      {"beyond a pole", -90.5, 8.5, "latitude -90.5"},
      {"beyond 180 degrees", 47.375, 180.5, "longitude 180.5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // clear() drops the captured lines, so the count of four covers this case only.
    clear();
    SpatialCache cache;
    PointPositionRow point;
    point.pointRef = 17;
    point.latitude = c.latitude;
    point.longitude = c.longitude;
    intake_.apply(point, cache);
    EXPECT_EQ(cache.points.count(17), 0u);
    BusStopPositionRow stop;
    stop.stopRef = "S9";
    stop.latitude = c.latitude;
    stop.longitude = c.longitude;
    intake_.apply(stop, cache);
    EXPECT_EQ(cache.stopPoints.count(FLQ::ustring("S9")), 0u);
    const auto logged = texts();
    ASSERT_EQ(logged.size(), 4u);
    EXPECT_NE(logged[0].find("BQRZW0040E - Cannot get the coordinate information for the point 17"),
              std::string::npos)
        << logged[0];
    EXPECT_NE(logged[1].find("point 17 left out"), std::string::npos) << logged[1];
    // Only the point's reason line is checked for the cause; the stop's lines are checked for
    // their key and the "left out" text.
    EXPECT_NE(logged[1].find(c.cause), std::string::npos) << logged[1];
    EXPECT_NE(logged[2].find("BQRZW0038E - Cannot get the coordinate information for the stop S9"),
              std::string::npos)
        << logged[2];
    EXPECT_NE(logged[3].find("stop S9 left out"), std::string::npos) << logged[3];

    // A refused row leaves the position held before.
    point.latitude = 47.375;
    point.longitude = 8.5;
    intake_.apply(point, cache);
    point.latitude = c.latitude;
    point.longitude = c.longitude;
    intake_.apply(point, cache);
    EXPECT_EQ(cache.points.at(17).longitude, 8.5);
  }
  clear();
  SpatialCache cache;
  // The range ends themselves, -90/-180 and 90/180, are accepted into the same point and log
  // nothing.
  for (const auto& [lat, lon] : {std::pair{-90.0, -180.0}, std::pair{90.0, 180.0}}) {
    PointPositionRow point;
    point.pointRef = 1;
    point.latitude = lat;
    point.longitude = lon;
    intake_.apply(point, cache);
    EXPECT_EQ(cache.points.at(1).latitude, lat);
  }
  EXPECT_TRUE(texts().empty());
}

// A line with a point that never had a position is left out, naming the point, not drawn through a
// wrong place or refused for a shape size of 0.
TEST_F(SpatialCacheIntakeTest, ShapeThroughARefusedPointIsLeftOutNamingIt) {
  // A single-pattern network. Its fourth point gets a NaN longitude, so the intake refuses it and
  // the point never enters the cache.
  NetworkOptions options;
  options.stops_per_pattern = 4;
  options.vertices_per_pattern = 8;
  const SyntheticNetwork net = SyntheticNetwork::city(1, options);
  const testing::SyntheticPattern& pattern = net.patterns().front();
  const FLQ::int64 bad = pattern.pointRefs[3];
  SpatialCache cache;
  // Only the records this shape path reads are loaded; pattern shape lists and assigned stop links
  // are not applied.
  for (const auto& r : net.stopLinkRows()) intake_.apply(r, cache, key_);
  for (const auto& r : net.stopLinkRouteLinkLists()) intake_.apply(r, cache);
  for (const auto& r : net.busStopRows()) intake_.apply(r, cache);
  for (const auto& r : net.journeyShapeStopLinkLists()) intake_.apply(r, cache);
  for (PointPositionRow r : net.pointRows()) {
    if (r.pointRef == bad) r.longitude = std::numeric_limits<double>::quiet_NaN();
    intake_.apply(r, cache);
  }
  // Clearing here keeps the intake's refusal lines out of the checks, so only
  // GetPhysicalJourneyShape's log is tested.
  clear();
  JourneyShape shape;
  EXPECT_FALSE(GetPhysicalJourneyShape(pattern.journeyPatternRef, 1, 0, pattern.journeyShapeRef,
                                       cache, shape));
  const auto keys = messageKeys();
  ASSERT_FALSE(keys.empty());
  // The last key must be the missing-point failure from AppendStopShape, and its text must carry
  // the refused point's ref. BQRZW0026E must appear nowhere among the keys.
  EXPECT_EQ(keys.back(), "[AppendStopShape] BQRZW0040E");
  EXPECT_NE(texts().back().find("point " + std::to_string(bad)), std::string::npos);
  for (const auto& k : keys) EXPECT_EQ(k.find("BQRZW0026E"), std::string::npos) << k;
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
