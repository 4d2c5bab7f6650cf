/*
 * Tests BusRoute on a fixture route with milestones at 100, 200 and 300 m: interpolation
 * parameters, the refusal of offsets outside the route, range and termination checks, milestone
 * comparison and the reading of stops.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Journey.h"
#include "lib/forecast/tests/LogCapture.h"

namespace {

using ::testing::ElementsAre;

class BusRouteTest : public ::testing::Test {
 protected:
  BusRouteTest()
      : journey_("KernelRegression", {}, {1.0}, "arrival", 10, "random"), route_(journey_) {
    route_.read_milestones({100, 200, 300});
  }
  // Declared before route_, so it is built before route_ receives it.
  Journey journey_;
  BusRoute route_;
};

TEST_F(BusRouteTest, InterpolationParameters) {
  struct Case {
    double offset;
    unsigned index;
    double linear;
  };
  // Index and fraction of the segment holding the offset, with the first segment starting at 0.
  // For example, 150 gives index 1 and (150 - 100) / 100 = 0.5, and the end 300 stays in the last
  // segment with linear 1.0 instead of opening index 3.
  const Case cases[] = {{0, 0, 0.0},   {50, 0, 0.5},  {100, 1, 0.0}, {150, 1, 0.5},
                        {200, 2, 0.0}, {250, 2, 0.5}, {300, 2, 1.0}, {299, 2, 0.99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    unsigned index = 99;
    double linear = -1;
    route_.get_interpolation_parameters(c.offset, index, linear);
    EXPECT_EQ(index, c.index);
    EXPECT_DOUBLE_EQ(linear, c.linear);
  }
}

TEST_F(BusRouteTest, OffsetOutsideTheRouteLogsAndThrows) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double offset;
    std::string log;
    std::string text;
  };
  // The log line runs the offset and the first and last milestones together in exponent form. The
  // error text uses the default form and gives the range from 0.
  const Case cases[] = {
      {300.5, "BQRZW0020E, 3.005000e+021.000000e+023.000000e+02-1",
       "offset 300.5 out of range [0,300]"},
      {-1, "BQRZW0020E, -1.000000e+001.000000e+023.000000e+02-1", "offset -1 out of range [0,300]"},
      // NaN would otherwise leave the outputs unset.
      {nan, "BQRZW0020E, nan1.000000e+023.000000e+02-1", "offset nan out of range [0,300]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    LogCapture log;
    unsigned index = 7;
    double linear = 0.25;
    try {
      route_.get_interpolation_parameters(c.offset, index, linear);
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.text);
    }
    EXPECT_THAT(log.texts(), ElementsAre(c.log));
    // A refused offset leaves both outputs as they were.
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(linear, 0.25);
  }
}

TEST_F(BusRouteTest, LargeNumbersUseTheShortestDefaultForm) {
  // The error text must print -2.5 and 12000 as written, not in exponent form.
  route_.read_milestones({100, 12000});
  try {
    unsigned index;
    double linear;
    route_.get_interpolation_parameters(-2.5, index, linear);
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "offset -2.5 out of range [0,12000]");
  }
}

TEST_F(BusRouteTest, InRange) {
  // Unlike the interpolation, the range here starts at the first milestone, 100, and NaN lies
  // outside it.
  EXPECT_FALSE(route_.is_in_range(99.9));
  EXPECT_TRUE(route_.is_in_range(100));
  EXPECT_TRUE(route_.is_in_range(300));
  EXPECT_FALSE(route_.is_in_range(300.1));
  EXPECT_FALSE(route_.is_in_range(std::nan("")));
  route_.remove_milestones();
  // With no milestones, any offset counts as in range.
  EXPECT_TRUE(route_.is_in_range(-1e9));
}

TEST_F(BusRouteTest, IdenticalMilestones) {
  EXPECT_TRUE(route_.identical_milestones({100, 200, 300}));
  EXPECT_FALSE(route_.identical_milestones({100, 200}));
  // The comparison has no tolerance.
  EXPECT_FALSE(route_.identical_milestones({100, 200, 300.000001}));
  route_.remove_milestones();
  EXPECT_TRUE(route_.identical_milestones({}));
}

TEST_F(BusRouteTest, TerminationStop) {
  // Only 305 counts; the offsets 300 and 310 are both outside.
  EXPECT_FALSE(route_.is_in_termination_stop(300, 10));
  EXPECT_TRUE(route_.is_in_termination_stop(305, 10));
  EXPECT_FALSE(route_.is_in_termination_stop(310, 10));
}

TEST_F(BusRouteTest, BusStopsAreReplacedWhole) {
  route_.read_bus_stops({5, 6, 7}, {"X", "Y", "Z"});
  route_.read_bus_stops({10, 20}, {"A", "B"});
  ASSERT_EQ(route_.get_nb_bus_stops(), 2u);
  EXPECT_EQ(route_.get_offset(0), 10);
  EXPECT_EQ(route_.get_stopID(0), "A");
  EXPECT_EQ(route_.get_offset(1), 20);
  EXPECT_EQ(route_.get_stopID(1), "B");
  EXPECT_EQ(route_.last_bus_stop_offset(), 20);
  // Reading stops leaves the milestones as they were.
  EXPECT_EQ(route_.get_nb_milestones(), 3u);
}

TEST_F(BusRouteTest, ReadBothLists) {
  // Only entries flagged true become stops, each keeping its offset and id.
  route_.read({0, 50, 100}, {true, false, true}, {"A", "M", "B"});
  EXPECT_EQ(route_.get_nb_milestones(), 3u);
  EXPECT_EQ(route_.last_milestone_offset(), 100);
  ASSERT_EQ(route_.get_nb_bus_stops(), 2u);
  EXPECT_EQ(route_.get_offset(0), 0);
  EXPECT_EQ(route_.get_stopID(0), "A");
  EXPECT_EQ(route_.get_offset(1), 100);
  EXPECT_EQ(route_.get_stopID(1), "B");
}

}  // namespace
