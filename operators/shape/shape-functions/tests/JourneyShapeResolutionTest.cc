/*
 * Tests journey-shape resolution against one small hand-built cache: GetJourneyShape4PTT end to
 * end, the shape search, MoveElement, the new-shape decision and merge, and the database
 * conversions. Each table case rebuilds the cache, fills every output with a marker value and
 * clears the captured log. It then checks the result, each output and the exact sequence of logged
 * message keys. Messages are read through the LogCapture base, which clear(), messageKeys() and
 * texts() work on.
 */
#include "operators/shape/shape-functions/JourneyShapeResolution.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/tests/CacheFixture.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using namespace testing;  // NOLINT: the fixture builders
using Keys = std::vector<std::string>;
using Ids = FLQ::list<FLQ::int64>;

// Stops A to E on a line; A-B has the default 1 and the alternative 2; B-C 3, C-D 4; 5 is an
// A-B link in no pair's list, 6 an E-A link of no known pair; 7 ends at a stop without position.
SpatialCache network() {
  SpatialCache c;
  // Every stop shares one position because the cases need only that a position exists. Stop X has
  // none, and link 7 ends there.
  for (const char* stop : {"A", "B", "C", "D", "E"}) c.stopPoints[stop] = latLon(47, 8);
  putStopLink(c, 1, "A", "B", {routeLink(11, 1, 2, 100)});
  putStopLink(c, 2, "A", "B", {routeLink(12, 1, 2, 120)});
  putStopLink(c, 3, "B", "C", {routeLink(13, 2, 3, 100)});
  putStopLink(c, 4, "C", "D", {routeLink(14, 3, 4, 100)});
  putStopLink(c, 5, "A", "B", {routeLink(15, 1, 2, 90)});
  putStopLink(c, 6, "E", "A", {routeLink(16, 5, 1, 50)});
  putStopLink(c, 7, "D", "X", {routeLink(17, 4, 6, 50)});
  putChoice(c, "A", "B", 0, {1, 2});
  putChoice(c, "B", "C", 0, {3});
  putChoice(c, "C", "D", 0, {4});
  putChoice(c, "D", "X", 0, {7});
  putChoice(c, "C", "B", 2, {3, 4});   // dft past the end
  putChoice(c, "B", "A", -1, {1});     // negative dft
  // Shape 100's list {9, 9} equals no journey's links, so the search passes over it. 200 and 300
  // are equal so that the first one can be shown to win.
  c.journeyShape[100] = {9, 9};
  c.journeyShape[200] = {1, 3};
  c.journeyShape[300] = {1, 3};
  // The empty shape 400, at index 3 of JP's list, is what a one-call journey matches.
  c.journeyShape[400] = {};
  putShape(c, "JP", 1, 100);
  putShape(c, "JP", 2, 200);
  putShape(c, "JP", 3, 300);
  putShape(c, "JP", 4, 400);
  putShape(c, "JP", 5, 999);  // not in journeyShape: a search that gets this far logs it
  return c;
}

class JourneyShapeResolutionTest : public ZWLogger::testing::LogCapture {};

TEST_F(JourneyShapeResolutionTest, GetJourneyShape4PTT) {
  const Keys kFailed = {"[GetJourneyShape4PTT] BQRZW0103E"};
  const Keys kMissed = {"[GetCompatibleShapeInCache] BQRZW0041E"};
  const Keys kNoLink = {"[GetJourneyShape4PTT] BQRZW0033E", "[GetJourneyShape4PTT] BQRZW0103E"};
  struct Case {
    std::string name;
    DatedVehicleJourney journey;
    FLQ::map<StopPair, FLQ::int64> assigned;  // of pattern JP when not empty
    bool assign = false;                      // put the (maybe empty) map in for JP
    bool result;
    Ids stopLinks;
    FLQ::int64 journeyShapeRef, id;
    FLQ::int32 pos;
    std::vector<std::string> stops;
    Keys keys;
  };
  // Any journey whose links match no shape walks the whole list and reaches 999, which logs
  // BQRZW0041E once. That is why the assigned cases expect kMissed and -1 for ref, id and pos,
  // while still keeping their links and stops.
  const std::vector<Case> cases = {
      {"the default, matched by the first equal shape; the item before counts in pos",
       journeyOf("JP", {"A", "B", "C"}), {}, false, true, {1, 3}, 200, 2, 1, {"A", "B", "C"}, {}},
      {"the assigned link wins over the default",
       journeyOf("JP", {"A", "B", "C"}), {{stopPair("A", "B"), 2}}, true, true, {2, 3}, -1, -1,
       -1, {"A", "B", "C"}, kMissed},
      {"assigned though not in the pair's list",
       journeyOf("JP", {"A", "B"}), {{stopPair("A", "B"), 5}}, true, true, {5}, -1, -1, -1,
       {"A", "B"}, kMissed},
      {"assigned for a pair with no stop links",
       journeyOf("JP", {"E", "A", "B"}), {{stopPair("E", "A"), 6}}, true, true, {6, 1}, -1, -1,
       -1, {"E", "A", "B"}, kMissed},
      {"an empty assignment map: defaults", journeyOf("JP", {"A", "B", "C"}), {}, true, true,
       {1, 3}, 200, 2, 1, {"A", "B", "C"}, {}},
      {"assignment of another pair only", journeyOf("JP", {"A", "B", "C", "D"}),
       {{stopPair("D", "E"), 6}}, true, true, {1, 3, 4}, -1, -1, -1, {"A", "B", "C", "D"}, kMissed},
      {"a pattern without shapes", journeyOf("JQ", {"B", "C"}), {}, false, true, {3}, -1, -1, -1,
       {"B", "C"}, {}},
      {"one call: empty lists, matches the shape without stop links",
       journeyOf("JP", {"A"}), {}, false, true, {}, 400, 4, 3, {}, {}},
      {"an unknown pair", journeyOf("JP", {"A", "B", "E", "C"}), {}, false, false, {}, -1, -1,
       -1, {}, kNoLink},
      {"dft past the end of all", journeyOf("JP", {"C", "B"}), {}, false, false, {}, -1, -1, -1,
       {}, kNoLink},
      {"negative dft", journeyOf("JP", {"B", "A"}), {}, false, false, {}, -1, -1, -1, {},
       kNoLink},
      {"no calls", journeyOf("JP", {}), {}, false, false, {}, -1, -1, -1, {}, kFailed},
      {"a stop without position", journeyOf("JP", {"C", "D", "X"}), {}, false, false, {}, -1, -1,
       -1, {}, {"[AppendStopList] BQRZW0038E", "[GetJourneyShape4PTT] BQRZW0103E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The outputs are seeded with {42}, three blank stops and 77, so the checks show each output
    // is overwritten, on success and on failure.
    SpatialCache cache = network();
    // The assign flag inserts even an empty map, which separates "an empty assignment map" from
    // having no entry.
    if (c.assign) cache.assignedStopLinks["JP"] = c.assigned;
    const SpatialCache before = cache;
    LogicalJourneyShape shape;
    shape.stopLinks = {42};
    FLQ::list<StopOnShape> stopList(3);
    FLQ::int32 pos = 77;
    clear();
    EXPECT_EQ(GetJourneyShape4PTT(c.journey, cache, shape, stopList, pos), c.result);
    EXPECT_EQ(shape.stopLinks, c.stopLinks);
    EXPECT_EQ(shape.journeyShapeRef, c.journeyShapeRef);
    EXPECT_EQ(shape.journeyShapeInJourneyPattern_ID, c.id);
    EXPECT_EQ(pos, c.pos);
    std::vector<std::string> stops;
    for (const StopOnShape& s : stopList) stops.push_back(s.stopRef.toUTF8());
    EXPECT_EQ(stops, c.stops);
    EXPECT_EQ(messageKeys(), c.keys);
    // Comparing against the copy taken before the call shows the function only reads the cache.
    EXPECT_TRUE(cache == before);
  }
}

TEST_F(JourneyShapeResolutionTest, MessagesNameThePairAndTheJourney) {
  LogicalJourneyShape shape;
  FLQ::list<StopOnShape> stopList;
  FLQ::int32 pos = 0;
  EXPECT_FALSE(GetJourneyShape4PTT(journeyOf("JP", {"A", "E"}), network(), shape, stopList, pos));
  // The unknown pair yields two messages: the link error naming both stops, then the shape failure
  // naming the pattern and journeyOf's journey ref.
  EXPECT_EQ(texts(), (Keys{"[GetJourneyShape4PTT] BQRZW0033E - There are no stop links existing "
                           "between A and E.",
                           "[GetJourneyShape4PTT] BQRZW0103E - Failed to construct the shape for "
                           "the journey pattern JP (dated vehicle journey DVJ1)."}));
}

TEST_F(JourneyShapeResolutionTest, GetCompatibleShapeInCache) {
  struct Case {
    const char* name;
    const char* pattern;
    Ids stopLinks;
    FLQ::int64 result, id;
    FLQ::int32 index;
    size_t missing;  // BQRZW0041E messages
  };
  // JP: 100 {9, 9}, 200 {1, 3}, 300 {1, 3}, 400 {}, 999 (not in journeyShape).
  const Case cases[] = {
      {"first equal shape wins", "JP", {1, 3}, 200, 2, 1, 0},
      {"empty list equals empty list", "JP", {}, 400, 4, 3, 0},
      {"same ids, other order", "JP", {3, 1}, -1, -1, -1, 1},
      {"a prefix is not equal", "JP", {1}, -1, -1, -1, 1},
      {"an unknown pattern", "JQ", {1, 3}, -1, -1, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    FLQ::int64 id = 55;
    FLQ::int32 index = 55;
    // On a hit, the result is the journey shape ref, id is its id within the pattern, and index is
    // its position in the pattern's list. A miss gives -1 for all three.
    EXPECT_EQ(GetCompatibleShapeInCache(c.stopLinks, c.pattern, network(), id, index), c.result);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(messageKeys(), Keys(c.missing, "[GetCompatibleShapeInCache] BQRZW0041E"));
  }
  // A shape without stop links in front of the match is passed over with one message and counted.
  SpatialCache cache;
  // Shape 1 has no stop-link list and comes before shape 2. It is logged and skipped, yet it still
  // counts in the index.
  cache.journeyShape[2] = {7};
  putShape(cache, "JP", 1, 1);
  putShape(cache, "JP", 2, 2);
  clear();
  FLQ::int64 id = 0;
  FLQ::int32 index = 0;
  EXPECT_EQ(GetCompatibleShapeInCache({7}, "JP", cache, id, index), 2);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(id, 2);
  EXPECT_EQ(texts(), Keys{"[GetCompatibleShapeInCache] BQRZW0041E - Cannot get the stop links for "
                          "the journey shape 1."});
}

TEST_F(JourneyShapeResolutionTest, MoveElement) {
  struct Case {
    FLQ::int32 source, target;
    std::vector<FLQ::int64> expected;
  };
  const Case cases[] = {
      {0, 2, {2, 1, 3, 4}}, {3, 0, {4, 1, 2, 3}}, {2, 1, {1, 3, 2, 4}}, {0, 3, {2, 3, 1, 4}},
      {1, 1, {1, 2, 3, 4}}, {0, 4, {1, 2, 3, 4}}, {0, -1, {1, 2, 3, 4}}, {4, 0, {1, 2, 3, 4}},
      {-1, 0, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.source) + " to " + std::to_string(c.target));
    FLQ::list<JourneyShapeRefItem> items(4);
    // The ref is 10 * id, so the check in the loop shows that whole items move, not just their
    // ids.
    for (int k = 0; k < 4; ++k) items[k].id = k + 1, items[k].journeyShapeRef = 10 * (k + 1);
    MoveElement(items, c.source, c.target);
    std::vector<FLQ::int64> ids;
    for (const auto& item : items) {
      ids.push_back(item.id);
      EXPECT_EQ(item.journeyShapeRef, 10 * item.id);
    }
    // The moved item ends up before the item that was at target, so for source < target it lands
    // at target - 1. An index outside 0 to 3, including target 4, leaves the list unchanged.
    EXPECT_EQ(ids, c.expected);
  }
  FLQ::list<JourneyShapeRefItem> none;
  MoveElement(none, 0, 0);
  EXPECT_TRUE(none.empty());
}

TEST_F(JourneyShapeResolutionTest, RequireNewJourneyShapeAndMerge) {
  using Shapes = FLQ::map<FLQ::ustring, FLQ::int64>;
  struct Case {
    const char* name;
    Shapes newer, older;
    bool expected;
  };
  const Case cases[] = {
      {"in neither map", {}, {{"JQ", 7}}, true},
      {"the new map holds the same id, the old another", {{"JP", 7}}, {{"JP", 8}}, false},
      {"the new map holds another id, the old the same", {{"JP", 8}}, {{"JP", 7}}, true},
      {"only the old map, the same id", {}, {{"JP", 7}}, false},
      {"only the old map, another id", {}, {{"JP", 8}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // When the new map holds JP, it alone decides: another id there means a new shape. Otherwise
    // the old map decides in the same way, and a pattern in neither map also needs one.
    EXPECT_EQ(RequireNewJourneyShape("JP", 7, c.newer, c.older), c.expected);
  }

  Shapes target = {{"A", 1}, {"B", 2}};
  // Merging adds the source's entries and overwrites keys it shares with the target. Keys only in
  // the target stay.
  MergeJourneyShape4JourneyPattern({}, target);
  EXPECT_EQ(target, (Shapes{{"A", 1}, {"B", 2}}));
  MergeJourneyShape4JourneyPattern({{"B", 5}, {"C", 6}}, target);
  EXPECT_EQ(target, (Shapes{{"A", 1}, {"B", 5}, {"C", 6}}));
}

TEST_F(JourneyShapeResolutionTest, DatabaseFormsNumberFromOne) {
  FLQ::list<StopLinkSeq> links(2);
  // links starts with two entries and ends with three, so the output is replaced rather than
  // appended to. seq counts from 1 in input order.
  GetStopLinks4DB({30, 10, 20}, links);
  ASSERT_EQ(links.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(links[k].seq, k + 1);
  EXPECT_EQ(links[0].stopLink, 30);
  EXPECT_EQ(links[2].stopLink, 20);
  GetStopLinks4DB({}, links);
  EXPECT_TRUE(links.empty());

  FLQ::list<StopOnShape> stops(2);
  stops[0].stopRef = "A", stops[0].offset = 20, stops[0].latitude = 47;
  stops[1].stopRef = "B", stops[1].offset = 220;
  FLQ::list<StopSeqOffset> db(5);
  // Only stopRef and offset are checked, each given seq from 1. The five pre-made entries shrink
  // to the input's two.
  GetStopList4DB(stops, db);
  ASSERT_EQ(db.size(), 2u);
  EXPECT_EQ(db[0].stopRef, FLQ::ustring("A"));
  EXPECT_EQ(db[0].seq, 1);
  EXPECT_EQ(db[0].offset, 20);
  EXPECT_EQ(db[1].stopRef, FLQ::ustring("B"));
  EXPECT_EQ(db[1].seq, 2);
  EXPECT_EQ(db[1].offset, 220);
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
