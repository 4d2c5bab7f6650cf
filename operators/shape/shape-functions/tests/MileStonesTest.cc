/*
 * Checks GetMileStoneOffsetList and GetMileAge on hand-built stop lists. stopsAt makes stops that
 * carry only an offset, and run turns the milestone list into (offset, seq) pairs so a whole list
 * compares at once. The table cases fix the spacing, the 1-based sequence and the end milestone.
 * The guard cases fix the inputs that collapse to the single milestone at 0.
 */
#include "operators/shape/shape-functions/MileStones.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using Milestones = std::vector<std::pair<double, int>>;

FLQ::list<StopOnShape> stopsAt(std::initializer_list<double> offsets) {
  FLQ::list<StopOnShape> out;
  for (double o : offsets) out.emplace_back().offset = o;
  return out;
}

// The output starts with three entries, and the empty case expects no milestones, so the call must
// replace the list rather than append to it.
Milestones run(const FLQ::list<StopOnShape>& stops, FLQ::int32 sampleInterval) {
  FLQ::list<MileStoneOffset> out(3);  // never kept
  GetMileStoneOffsetList(stops, sampleInterval, out);
  Milestones m;
  for (const MileStoneOffset& s : out) m.emplace_back(s.offset, s.seq);
  return m;
}

TEST(MileStones, SpacingOf300) {
  struct Case {
    const char* name;
    FLQ::list<StopOnShape> stops;
    Milestones expected;
    double mileAge;
  };
  // With sampleInterval 6, milestones fall every 300 m from 0, plus one at the last stop's offset
  // unless that is already a multiple. mileAge is the last offset minus the first, so stops from
  // 20 to 370 give 350 while the milestones still start at 0.
  const Case cases[] = {
      {"last at 1000", stopsAt({0, 1000}), {{0, 1}, {300, 2}, {600, 3}, {900, 4}, {1000, 5}}, 1000},
      {"last at 900: the end milestone only once", stopsAt({0, 900}),
       {{0, 1}, {300, 2}, {600, 3}, {900, 4}}, 900},
      {"last at 300", stopsAt({0, 300}), {{0, 1}, {300, 2}}, 300},
      {"last at 100", stopsAt({0, 100}), {{0, 1}, {100, 2}}, 100},
      {"last at 0", stopsAt({0, 0}), {{0, 1}}, 0},
      {"last below 0", stopsAt({0, -5}), {{0, 1}}, -5},
      {"empty", {}, {}, 0},
      {"from 20 to 370", stopsAt({20, 220, 370}), {{0, 1}, {300, 2}, {370, 3}}, 350},
      {"one stop at 20", stopsAt({20}), {{0, 1}, {20, 2}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.stops, 6), c.expected);
    EXPECT_EQ(GetMileAge(c.stops), c.mileAge);
  }
}

// Without the guards these would overflow the int32 spacing or never end.
TEST(MileStones, GuardsGiveTheSingleMilestone) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double last;
    FLQ::int32 sampleInterval;
  };
  // Spacing is 50 m per interval unit (6 gives 300, 42,949,672 gives 2,147,483,600), so 42,949,673
  // passes the int32 maximum of 2,147,483,647.
  const Case cases[] = {
      {"interval 0", 1000, 0},
      {"interval -1", 1000, -1},
      {"interval 42,949,673", 1000, 42949673},
      {"last offset NaN", std::nan(""), 6},
      {"last offset infinite", inf, 6},
      {"more than 32,767 milestones", 300.0 * 32767 + 1, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(stopsAt({0, c.last}), c.sampleInterval), (Milestones{{0, 1}}));
  }
  // The bounds themselves still work: 32,767 milestones, and the largest spacing.
  const Milestones most = run(stopsAt({0, 300.0 * 32766}), 6);
  ASSERT_EQ(most.size(), 32767u);
  EXPECT_EQ(most.back(), (std::pair<double, int>{300.0 * 32766, 32767}));
  EXPECT_EQ(run(stopsAt({0, 3e9}), 42949672),
            (Milestones{{0, 1}, {2147483600.0, 2}, {3e9, 3}}));
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
