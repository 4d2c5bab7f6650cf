/*
 * Checks getNearestStop against a table of stop offsets and probe offsets, expecting the nearest
 * stop's index, its stopRef written to id, and the distance returned. On a tie the stop ahead
 * wins, and among equal offsets the first stop wins. An empty stop list must throw before either
 * output is written. findMinimalDistance is checked on its own: it compares the two given indices,
 * keeps the first index given on a tie, and throws on an index outside the list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "operators/vehicle/vehicle-projection/NearestStop.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// Probe offset for the case where no distance comparison can hold; the table still expects index 1
// and a NaN distance.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the stops in the given order, with refs S0, S1 and so on, so each expected index also
// fixes the expected id.
JourneyStopShape stopsAt(const std::vector<double>& offsets) {
  JourneyStopShape stops;
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    StopOnShape stop;
    stop.stopRef = "S" + std::to_string(i);
    stop.offset = offsets[i];
    stops.location.push_back(stop);
  }
  return stops;
}

struct Case {
  const char* name;
  std::vector<double> offsets;
  double p;
  int index;
  double distance;  // NaN: expect NaN
};

TEST(NearestStop, Table) {
  const std::vector<double> four = {0, 100, 250, 400};
  // Example: 175 lies 75 m from both 100 and 250, and the expected index 2 shows the tie going to
  // the stop ahead.
  const Case cases[] = {
      {"between, nearer ahead", four, 180, 2, 70},
      {"between, nearer behind", four, 120, 1, 20},
      {"tie goes ahead", four, 175, 2, 75},
      {"on a stop", four, 100, 1, 0},
      {"before first", four, -5, 0, 5},
      {"beyond last", four, 500, 3, 100},
      {"on first", four, 0, 0, 0},
      {"on last", four, 400, 3, 0},
      {"between last two", four, 390, 3, 10},
      {"one stop, beyond", {50}, 80, 0, 30},
      {"one stop, before", {50}, 20, 0, 30},
      {"one stop, on it", {50}, 50, 0, 0},
      {"duplicates, probe reaches first", {0, 100, 100, 250}, 100, 1, 0},
      {"duplicates at the end", {0, 100, 250, 250}, 250, 2, 0},
      {"many stops", {0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}, 84, 8, 4},
      {"NaN offset is near nothing", four, kNaN, 1, kNaN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyStopShape stops = stopsAt(c.offsets);
    siriHandler::ShapeProjection pos;
    pos.offset = c.p;
    FLQ::ustring id = "unset";
    // These are sentinels that every successful call overwrites; the empty-list test checks that
    // they survive a throw.
    FLQ::int32 index = -7;
    double d = getNearestStop(pos, stops, id, index);
    EXPECT_EQ(index, c.index);
    EXPECT_EQ(id, stops.location[c.index].stopRef);
    if (std::isnan(c.distance)) {
      EXPECT_TRUE(std::isnan(d));
    } else {
      EXPECT_DOUBLE_EQ(d, c.distance);
    }
  }
}

TEST(NearestStop, EmptyListRaisesBeforeWriting) {
  JourneyStopShape stops;
  siriHandler::ShapeProjection pos;
  FLQ::ustring id = "unset";
  FLQ::int32 index = -7;
  EXPECT_THROW(getNearestStop(pos, stops, id, index), FLQ::FLQRuntimeIndexOutOfBoundsException);
  EXPECT_EQ(id, "unset");
  EXPECT_EQ(index, -7);
}

TEST(FindMinimalDistance, ChoosesNearerAndChecksIndices) {
  JourneyStopShape stops = stopsAt({0, 100});
  siriHandler::ShapeProjection pos;
  FLQ::ustring id;
  FLQ::int32 index = -1;
  pos.offset = 50;
  // At 50 both stops are 50 away, and the first index given (1) wins the tie; at 40, stop 0 is
  // nearer.
  EXPECT_DOUBLE_EQ(findMinimalDistance(pos, stops, 1, 0, id, index), 50);
  EXPECT_EQ(index, 1);
  pos.offset = 40;
  EXPECT_DOUBLE_EQ(findMinimalDistance(pos, stops, 1, 0, id, index), 40);
  EXPECT_EQ(index, 0);
  id = "unset";
  index = -7;
  // Index 2 lies past the two-stop list and -1 lies before it, and neither throw may change id or
  // index.
  EXPECT_THROW(findMinimalDistance(pos, stops, 2, 1, id, index),
               FLQ::FLQRuntimeIndexOutOfBoundsException);
  EXPECT_THROW(findMinimalDistance(pos, stops, 0, -1, id, index),
               FLQ::FLQRuntimeIndexOutOfBoundsException);
  EXPECT_EQ(id, "unset");
  EXPECT_EQ(index, -7);
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
