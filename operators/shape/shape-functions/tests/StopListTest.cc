/*
 * Tests GetStopList and AppendStopList against a small hand-built cache. Each stop link
 * contributes its end stop at an offset that runs along the sequence, and the first link also
 * contributes its start stop. A missing link, stop position or journey shape fails the call with
 * one log line. Stop is a plain, comparable and printable view of StopOnShape, so whole lists can
 * be compared in one expectation.
 */
#include "operators/shape/shape-functions/StopList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/tests/CacheFixture.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using namespace testing;  // NOLINT: the fixture builders
using Keys = std::vector<std::string>;

struct Stop {
  std::string ref;
  double offset;
  bool operator==(const Stop&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Stop& s) {
  return out << s.ref << "@" << s.offset;
}

std::vector<Stop> stopsOf(const FLQ::list<StopOnShape>& list) {
  std::vector<Stop> out;
  for (const StopOnShape& s : list) out.push_back({s.stopRef.toUTF8(), s.offset});
  return out;
}

// The worked example: L1 A->B (20, -30; 100 + 150), L2 B->C (40, -10; 200); then L3 C->D
// (0, 0; 50), L4 D->Y where Y has no position, L5 C->D without route links (15, 25), L6 F->A with F
// unknown.
SpatialCache network() {
  // Offsets run as end = start - startOffset + length + endOffset. For {1, 2}: A sits at L1's
  // startOffset 20, B at 20 - 20 + 250 - 30 = 220, and C at 220 - 40 + 200 - 10 = 370.
  SpatialCache c;
  c.stopPoints["A"] = latLon(47.1, 8.1);
  c.stopPoints["B"] = latLon(47.2, 8.2);
  c.stopPoints["C"] = latLon(47.3, 8.3);
  c.stopPoints["D"] = latLon(47.4, 8.4);
  putStopLink(c, 1, "A", "B", {routeLink(1, 1, 2, 100), routeLink(2, 2, 3, 150)}, 20, -30);
  putStopLink(c, 2, "B", "C", {routeLink(3, 3, 4, 200)}, 40, -10);
  putStopLink(c, 3, "C", "D", {routeLink(4, 4, 5, 50)});
  putStopLink(c, 4, "D", "Y", {routeLink(5, 5, 6, 50)});
  // L5 has no route links, so its length is 0 and only its offsets move D: 190 - 15 + 0 + 25 =
  // 200.
  putStopLink(c, 5, "C", "D", {}, 15, 25);
  // F has no stopPoints entry. L6 therefore fails only when it is the first link, because only
  // then is its start stop looked up.
  putStopLink(c, 6, "F", "A", {routeLink(6, 7, 1, 10)});
  // Journey shape 100 maps to links 1 and 2, the worked example.
  c.journeyShape[100] = {1, 2};
  return c;
}

class StopListTest : public ZWLogger::testing::LogCapture {};

TEST_F(StopListTest, GetStopListOverAStopLinkSequence) {
  struct Case {
    const char* name;
    FLQ::list<FLQ::int64> stopLinks;
    bool result;
    std::vector<Stop> stops;
    Keys keys;
  };
  const Case cases[] = {
      {"the worked example", {1, 2}, true, {{"A", 20}, {"B", 220}, {"C", 370}}, {}},
      {"one link", {1}, true, {{"A", 20}, {"B", 220}}, {}},
      {"no route links: length 0", {2, 5}, true, {{"B", 40}, {"C", 190}, {"D", 200}}, {}},
      {"a later start stop is never looked up", {1, 6}, true, {{"A", 20}, {"B", 220}, {"A", 230}},
       {}},
      {"an empty sequence", {}, true, {}, {}},
      {"a missing end stop on the third link", {1, 2, 4}, false, {},
       {"[AppendStopList] BQRZW0038E - Cannot get the coordinate information for the stop Y."}},
      {"a missing first stop", {6}, false, {},
       {"[AppendStopList] BQRZW0038E - Cannot get the coordinate information for the stop F."}},
      {"an unknown link in the middle", {1, 77, 2}, false, {},
       {"[GetStopList] BQRZW0039E - Cannot get the detail information of the stop link 77."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // The list starts with two elements to show that GetStopList replaces its content. On success
    // it holds only the new stops; on failure it is empty.
    FLQ::list<StopOnShape> list(2);  // never kept
    EXPECT_EQ(GetStopList(c.stopLinks, network(), list), c.result);
    EXPECT_EQ(stopsOf(list), c.stops);
    // texts() gives whole log lines, including the bracketed source and the stop or link name.
    EXPECT_EQ(texts(), c.keys);
  }
  FLQ::list<StopOnShape> list;
  // A lone link 2 adds both B and C, with positions taken from stopPoints.
  ASSERT_TRUE(GetStopList(FLQ::list<FLQ::int64>{2}, network(), list));
  EXPECT_EQ(list[0].latitude, 47.2);
  EXPECT_EQ(list[1].longitude, 8.3);
}

TEST_F(StopListTest, GetStopListOfAJourneyShape) {
  FLQ::list<StopOnShape> list;
  EXPECT_TRUE(GetStopList(FLQ::int64{100}, network(), list));
  EXPECT_EQ(stopsOf(list), (std::vector<Stop>{{"A", 20}, {"B", 220}, {"C", 370}}));
  EXPECT_TRUE(texts().empty());

  // An unknown shape leaves the caller's list as it was.
  EXPECT_FALSE(GetStopList(FLQ::int64{101}, network(), list));
  EXPECT_EQ(stopsOf(list), (std::vector<Stop>{{"A", 20}, {"B", 220}, {"C", 370}}));
  EXPECT_EQ(texts(), Keys{"[GetStopList] BQRZW0041E - Cannot get the stop links for the journey "
                          "shape 101."});
}

TEST_F(StopListTest, AppendStopListRunsTheOffsets) {
  const SpatialCache cache = network();
  FLQ::list<StopOnShape> list;
  double start = -1, end = -1;
  // Not the first link: the start stop is neither looked up nor appended.
  ASSERT_TRUE(AppendStopList(cache.stopLinkMap.at(2), 1, cache, list, start, end));
  // end = start - startOffset + length + endOffset = -1 - 40 + 200 - 10 = 149, and start moves to
  // end, ready for the next link.
  EXPECT_EQ(end, 200 + (-1 - 40 - 10));
  EXPECT_EQ(start, end);
  EXPECT_EQ(stopsOf(list), (std::vector<Stop>{{"C", end}}));

  // The end stop fails: endStopOffset is written, startStopOffset kept, nothing appended.
  start = 100;
  // Link 4 reaches Y: end = 100 - 0 + 50 + 0 = 150 is written before Y's lookup fails.
  EXPECT_FALSE(AppendStopList(cache.stopLinkMap.at(4), 1, cache, list, start, end));
  EXPECT_EQ(end, 150);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(list.size(), 1u);

  // The first link fails on its start stop: startStopOffset already set, endStopOffset untouched.
  end = -5;
  EXPECT_FALSE(AppendStopList(cache.stopLinkMap.at(6), 0, cache, list, start, end));
  EXPECT_EQ(start, 0);
  EXPECT_EQ(end, -5);
  // One BQRZW0038E for Y and one for F.
  EXPECT_EQ(messageKeys(), Keys(2, "[AppendStopList] BQRZW0038E"));

  // GetLength sums the route links' lengths (0.5 + 2.25 = 2.75) and gives 0 for none.
  EXPECT_EQ(GetLength({}), 0.0);
  EXPECT_EQ(GetLength({routeLink(1, 1, 2, 0.5), routeLink(2, 2, 3, 2.25)}), 2.75);
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
