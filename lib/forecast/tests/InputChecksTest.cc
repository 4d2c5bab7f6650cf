// The checks of milestone lists, bus-stop lists and trajectories, run through a journey: their
// order, their log lines and the texts of the errors.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "lib/forecast/Journey.h"
#include "lib/forecast/invalid_bus_stops.h"
#include "lib/forecast/invalid_history.h"
#include "lib/forecast/invalid_milestones.h"
#include "lib/forecast/tests/LogCapture.h"

namespace {

using ::testing::ElementsAre;

// Every case uses one version, so the setup and the refused input go to the same journey model and
// no new version opens between them.
constexpr std::uint64_t kStamp = 1000;
constexpr std::int64_t kId = 7;
// Non-finite values, for the cases that show how NaN and infinity are reported.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

struct Case {
  const char* name;
  std::function<void(Journey&)> setup;  // inputs of version kId that are accepted
  std::function<void(Journey&)> input;  // the refused input, of version kId
  std::string log;                      // the one ZWLogV line
  std::string text;                     // what() of the error
};

// Runs each case on a fresh journey; the refused input must throw E after exactly one log line.
template <class E>
void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh journey per case, so the stops or trajectories of one case never reach the next.
    Journey journey("KernelRegression", {}, {1.0}, "arrival", 10, "random");
    if (c.setup) c.setup(journey);
    // Created after the setup, so lines logged during the setup are not counted.
    LogCapture log;
    try {
      c.input(journey);
      ADD_FAILURE() << "no exception";
    } catch (const E& e) {
      EXPECT_EQ(e.what(), c.text);
      const std::exception& as_base = e;
      // Checked through the base class too, so what() must be the override.
      EXPECT_EQ(as_base.what(), c.text);
    }
    // ElementsAre with one matcher: exactly one line, and it must match.
    EXPECT_THAT(log.texts(), ElementsAre(c.log));
  }
}

auto milestones(std::vector<double> m) {
  // Captures the list by value, so the step can run after the caller's vector is gone.
  return [m](Journey& j) { j.read_milestones(kStamp, kId, m); };
}
auto stops(std::vector<double> o) {
  return [o](Journey& j) {
    // Every stop id is S; the cases vary only the offsets.
    j.read_bus_stops(kStamp, kId, std::vector<std::string>(o.size(), "S"), o);
  };
}
auto history(std::vector<int> t, category_t category = 1) {
  return [t, category](Journey& j) { j.read_history(kStamp, kId, category, t); };
}
template <class... F>
auto all(F... steps) {
  // The fold expression runs the steps left to right on the same journey.
  return [=](Journey& j) { (steps(j), ...); };
}

TEST(InputChecksTest, Milestones) {
  // The cases fix the order of the checks. The count comes first. Next, when stops are stored,
  // comes whether the last stop lies beyond the last milestone, reported even when the first
  // milestone is negative. Then comes the sign of the first milestone, checked before the order,
  // as -1, -2 shows. Then the order, where an equal neighbour is refused too. A NaN first value is
  // reported as negative, and a NaN or infinite later value as decreasing. The log line gives the
  // code, then the id 7 and the values run together in exponent form.
  run<invalid_milestones>({
      {"one value", nullptr, milestones({100}), "BQRZW0060E, 71",
       "Invalid milestones: number of milestones=1 (less than 2)\n"},
      {"none", nullptr, milestones({}), "BQRZW0060E, 70",
       "Invalid milestones: number of milestones=0 (less than 2)\n"},
      {"stops beyond the last", stops({10, 20}), milestones({0, 15}),
       "BQRZW0061E, 72.000000e+011.500000e+01",
       "Invalid milestones: bus stops out of range (last milestone=15, last bus stop=20)\n"},
      {"range before sign", stops({10, 20}), milestones({-5, 15}),
       "BQRZW0061E, 72.000000e+011.500000e+01",
       "Invalid milestones: bus stops out of range (last milestone=15, last bus stop=20)\n"},
      {"negative", nullptr, milestones({-5, 100}), "BQRZW0062E, 7-5.000000e+00",
       "Invalid milestones: first milestone is negative (-5)\n"},
      {"repeated", nullptr, milestones({0, 100, 100, 200}),
       "BQRZW0063E, 7121.000000e+021.000000e+02",
       "Invalid milestones: decreasing milestones (milestones[1]=100, milestones[2]=100)\n"},
      {"decreasing", nullptr, milestones({0, 100, 50}), "BQRZW0063E, 7121.000000e+025.000000e+01",
       "Invalid milestones: decreasing milestones (milestones[1]=100, milestones[2]=50)\n"},
      {"sign before order", nullptr, milestones({-1, -2}), "BQRZW0062E, 7-1.000000e+00",
       "Invalid milestones: first milestone is negative (-1)\n"},
      {"other length than the trajectories", history({0, 1, 2, 3}, 2), milestones({0, 1, 2, 3, 4}),
       "BQRZW0064E, 745",
       "Invalid milestones: incompatible with history (number of milestones=5, length of "
       "historical trajectories=4)\n"},
      {"NaN first", nullptr, milestones({kNaN, 100}), "BQRZW0062E, 7nan",
       "Invalid milestones: first milestone is negative (nan)\n"},
      {"NaN inside", nullptr, milestones({0, kNaN, 200}), "BQRZW0063E, 7010.000000e+00nan",
       "Invalid milestones: decreasing milestones (milestones[0]=0, milestones[1]=nan)\n"},
      {"NaN last", nullptr, milestones({0, 100, kNaN}), "BQRZW0063E, 7121.000000e+02nan",
       "Invalid milestones: decreasing milestones (milestones[1]=100, milestones[2]=nan)\n"},
      {"infinite last", nullptr, milestones({0, kInf}), "BQRZW0063E, 7010.000000e+00inf",
       "Invalid milestones: decreasing milestones (milestones[0]=0, milestones[1]=inf)\n"},
      {"infinite first", nullptr, milestones({-kInf, 0}), "BQRZW0062E, 7-inf",
       "Invalid milestones: first milestone is negative (-inf)\n"},
  });
}

TEST(InputChecksTest, BusStops) {
  // Stops follow the same order: count, then range against the stored milestones before the sign,
  // then sign and order. With milestones 0 to 5, the list -1, 10 is refused for its range, and
  // equal offsets count as decreasing.
  run<invalid_bus_stops>({
      {"one stop", nullptr, stops({5}), "BQRZW0070E, 71",
       "Invalid bus stops: number of bus stops=1 (less than 2)\n"},
      {"beyond the last milestone", milestones({0, 100}), stops({10, 150}),
       "BQRZW0071E, 71.500000e+021.000000e+02",
       "Invalid bus stops: bus stops out of range (last offset=150, last milestone=100)\n"},
      {"range before sign", milestones({0, 5}), stops({-1, 10}),
       "BQRZW0071E, 71.000000e+015.000000e+00",
       "Invalid bus stops: bus stops out of range (last offset=10, last milestone=5)\n"},
      {"negative", nullptr, stops({-1, 10}), "BQRZW0072E, 7-1.000000e+00",
       "Invalid bus stops: first offset is negative (-1)\n"},
      {"repeated", nullptr, stops({10, 10}), "BQRZW0073E, 7011.000000e+011.000000e+01",
       "Invalid bus stops: decreasing offsets (offsets[0]=10, offsets[1]=10)\n"},
      {"NaN first", nullptr, stops({kNaN, 10}), "BQRZW0072E, 7nan",
       "Invalid bus stops: first offset is negative (nan)\n"},
      {"NaN last with milestones", milestones({0, 100}), stops({10, kNaN}),
       "BQRZW0073E, 7011.000000e+01nan",
       "Invalid bus stops: decreasing offsets (offsets[0]=10, offsets[1]=nan)\n"},
      {"infinite last", nullptr, stops({10, kInf}), "BQRZW0073E, 7011.000000e+01inf",
       "Invalid bus stops: decreasing offsets (offsets[0]=10, offsets[1]=inf)\n"},
  });
}

TEST(InputChecksTest, Histories) {
  const auto four_milestones = milestones({0, 100, 200, 300});
  // Equal neighbouring times are accepted and a drop is refused, but a length that differs from
  // the milestones is reported before any drop. Without milestones, a single time fails the length
  // of at least 2. A new trajectory is compared with the stored ones, both of another category and
  // of its own.
  run<invalid_history>({
      {"decreasing", all(four_milestones, history({0, 60, 60, 120})), history({0, 60, 50, 120}),
       "BQRZW0082E, 71126050",
       "Invalid history: decreasing time stamps (trajectory[1]=60, trajectory[2]=50)\n"},
      {"fewer times than milestones, also decreasing", four_milestones, history({0, 60, 50}),
       "BQRZW0080E, 7034",
       "Invalid history: incompatible with milestones (length of historical trajectory=3, number "
       "of milestones=4)\n"},
      {"one time without milestones", nullptr, history({5}), "BQRZW0081E, 701",
       "Invalid history: length of milestones=1 (less than 2)\n"},
      {"other length than the stored, in another category", history({0, 1, 2, 3}, 2),
       history({0, 1, 2, 3, 4}, 1), "BQRZW0083E, 7054",
       "Invalid history: incompatible with previous trajectories (length of new trajectory=5, "
       "length of previous trajectories=4)\n"},
      {"buffer size counts the own category", all(history({0, 1}), history({0, 2})),
       history({0, 1, 2}), "BQRZW0083E, 7232",
       "Invalid history: incompatible with previous trajectories (length of new trajectory=3, "
       "length of previous trajectories=2)\n"},
  });
}

TEST(InputChecksTest, AcceptedInputs) {
  LogCapture log;
  Journey journey("KernelRegression", {}, {1.0}, "arrival", 10, "random");
  milestones({0, 100, 200})(journey);
  stops({10, 200})(journey);      // the last stop may lie on the last milestone
  history({0, 60, 60})(journey);  // a trajectory may repeat a time
  // Reading the same milestones again keeps the stored trajectory.
  milestones({0, 100, 200})(journey);
  EXPECT_TRUE(log.texts().empty());
  EXPECT_EQ(journey.get_histories()[1]->size(), 1u);
}

TEST(InputChecksTest, ErrorTextsOfCausesAConstructorDoesNotTake) {
  // bus_stops_out_of_range goes to the two-argument constructor, whose switch has no case for it,
  // so the text stays empty.
  EXPECT_STREQ(invalid_milestones(invalid_milestones::bus_stops_out_of_range, {1, 2}).what(), "");
  EXPECT_STREQ(invalid_bus_stops(invalid_bus_stops::negative_offsets, {1, 2}, 3.0).what(), "");
  EXPECT_STREQ(invalid_history(invalid_history::decreasing_time_stamps, {1, 2}, 3u).what(), "");
  // A text naming a pair of an ordered list names the first pair.
  EXPECT_STREQ(invalid_bus_stops(invalid_bus_stops::decreasing_offsets, {1, 2, 3}).what(),
               "Invalid bus stops: decreasing offsets (offsets[0]=1, offsets[1]=2)\n");
}

}  // namespace
