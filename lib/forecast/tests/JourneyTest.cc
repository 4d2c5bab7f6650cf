// The registry and the journeys behind it: journey creation, the shape-version rule, where a
// vehicle is held, the forecast returned, and the checks that guard a journey's current model.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "lib/forecast/AllJourneys.h"
#include "lib/forecast/tests/LogCapture.h"

namespace {

using ::testing::IsEmpty;

const VehicleJourneyRef kTrip("J1", "F1");

class AllJourneysTest : public ::testing::Test {
 protected:
  AllJourneysTest() {
    journeys_.initialize("KernelRegression", {}, {1.0}, "arrival", 10, "random");
  }

  // Milestones, stops and one trajectory of version (stamp, id) on the pattern.
  void load(const std::string& pattern, std::uint64_t stamp, std::int64_t id) {
    journeys_.read_milestones(pattern, stamp, id, {0, 100, 200, 300});
    journeys_.read_bus_stops(pattern, stamp, id, {"A", "B", "C"}, {0, 150, 300});
    journeys_.read_history(pattern, stamp, id, 1, {0, 60, 120, 180});
  }

  Forecast* update(const std::string& pattern, const std::string& vehicle, std::uint64_t stamp,
                   std::int64_t id, double offset, std::int64_t time,
                   const VehicleJourneyRef& trip = kTrip) {
    return journeys_.update(pattern, vehicle, trip, stamp, id, 1, offset, time, 5.0);
  }

  const Journey& journey(const std::string& pattern) {
    const Journey* found = journeys_.find(pattern);
    EXPECT_NE(found, nullptr);
    return *found;
  }

  LogCapture log_;
  AllJourneys journeys_;
};

TEST_F(AllJourneysTest, UpdateCreatesTheJourneyAndGivesNothingWithoutMilestones) {
  EXPECT_EQ(update("P", "V", 100, 5, 10, 1000), nullptr);
  EXPECT_EQ(journey("P").get_shapeVersionID(), 5);
  EXPECT_EQ(journey("P").get_vehicles().size(), 0u);
}

TEST_F(AllJourneysTest, PositionsWithinTheMilestonesGiveTheForecast) {
  load("P", 100, 5);
  Forecast* forecast = update("P", "V", 100, 5, 0, 1000);
  ASSERT_NE(forecast, nullptr);
  EXPECT_EQ(forecast->_first_index, 1u);
  EXPECT_EQ(forecast->_forecast[1]._stopID, "B");
  EXPECT_EQ(forecast->_forecast[1]._time, 1090);
  EXPECT_EQ(forecast->_forecast[2]._time, 1180);
  EXPECT_EQ(update("P", "V", 100, 5, 300, 1200), forecast);
  EXPECT_EQ(update("P", "V", 100, 5, 300.5, 1300), nullptr);
  EXPECT_EQ(update("P", "W", 100, 5, -0.5, 1300), nullptr);
  EXPECT_EQ(journey("P").get_vehicles()["W"], nullptr);
  EXPECT_EQ(journey("P").get_vehicles()["V"]->size(), 2u);
}

TEST_F(AllJourneysTest, ShapeVersionRule) {
  load("P", 100, 5);
  update("P", "V", 100, 5, 50, 1000);

  // Another id with an older stamp: ignored, nothing changes.
  journeys_.read_milestones("P", 99, 6, {0, 10});
  journeys_.read_bus_stops("P", 99, 6, {"X", "Y"}, {0, 10});
  journeys_.read_history("P", 99, 6, 1, {0, 1});
  EXPECT_EQ(update("P", "V", 99, 6, 5, 1100), nullptr);
  EXPECT_EQ(journey("P").get_shapeVersionID(), 5);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 4u);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_bus_stops(), 3u);
  EXPECT_EQ(journey("P").get_histories()[1]->size(), 1u);
  EXPECT_EQ(journey("P").get_vehicles()["V"]->size(), 1u);

  // The same id with any stamp belongs to the current version; the stamp is not stored.
  journeys_.read_history("P", 1, 5, 1, {0, 61, 122, 183});
  EXPECT_EQ(journey("P").get_histories()[1]->size(), 2u);
  EXPECT_EQ(journey("P").get_shapeVersionTime(), 100u);

  // Another id with an equal stamp opens that version and empties the journey; the position that
  // opens it finds no milestones.
  EXPECT_EQ(update("P", "V", 100, 6, 50, 1200), nullptr);
  EXPECT_EQ(journey("P").get_shapeVersionID(), 6);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 0u);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_bus_stops(), 0u);
  EXPECT_EQ(journey("P").get_histories()[1], nullptr);
  EXPECT_EQ(journey("P").get_vehicles().size(), 0u);
}

TEST_F(AllJourneysTest, FirstInputOfIdMinusOneIsTheCurrentVersion) {
  journeys_.read_milestones("P", 500, -1, {0, 100});
  EXPECT_EQ(journey("P").get_shapeVersionTime(), 0u);
  journeys_.read_bus_stops("P", 500, -1, {"A", "B"}, {0, 100});
  EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 2u);
}

TEST_F(AllJourneysTest, AVehicleIsHeldByOneJourney) {
  load("P2", 100, 5);
  update("P2", "V", 100, 5, 50, 120);

  // An older position on another pattern: dropped; V stays; P1 is not created.
  EXPECT_EQ(update("P1", "V", 100, 5, 50, 100), nullptr);
  EXPECT_EQ(journeys_.find("P1"), nullptr);
  EXPECT_NE(journey("P2").get_vehicles()["V"], nullptr);

  // A position of the same time: V leaves P2 and runs on P1.
  load("P1", 100, 5);
  EXPECT_NE(update("P1", "V", 100, 5, 50, 120), nullptr);
  EXPECT_EQ(journey("P2").get_vehicles()["V"], nullptr);
  EXPECT_NE(journey("P1").get_vehicles()["V"], nullptr);
}

TEST_F(AllJourneysTest, MilestonesReadAgain) {
  load("P", 100, 5);
  journeys_.read_milestones("P", 100, 5, {0, 100, 200, 300});
  EXPECT_EQ(journey("P").get_histories()[1]->size(), 1u);
  journeys_.read_milestones("P", 100, 5, {0, 100, 201, 300});
  EXPECT_EQ(journey("P").get_histories()[1], nullptr);
  journeys_.read_history("P", 100, 5, 1, {0, 60, 120, 180});
  EXPECT_THROW(journeys_.read_milestones("P", 100, 5, {0, 100, 200, 250, 300}), invalid_milestones);
  EXPECT_EQ(journey("P").get_histories()[1]->size(), 1u);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 4u);
}

// A refused input of a new version leaves the current model whole; an accepted one replaces it.
TEST_F(AllJourneysTest, RefusedInputOfANewVersionKeepsTheCurrentModel) {
  const std::vector<std::pair<const char*, std::function<void()>>> refused = {
      {"milestones", [&] { journeys_.read_milestones("P", 200, 6, {100}); }},
      {"stops",
       [&] {
         journeys_.read_bus_stops("P", 200, 6, {"A", "B"}, {20, 10});
       }},
      {"history",
       [&] {
         journeys_.read_history("P", 200, 6, 1, {10, 5});
       }},
  };
  load("P", 100, 5);
  update("P", "V", 100, 5, 50, 1000);
  for (const auto& [name, input] : refused) {
    SCOPED_TRACE(name);
    EXPECT_THROW(input(), std::exception);
    EXPECT_EQ(journey("P").get_shapeVersionID(), 5);
    EXPECT_EQ(journey("P").get_shapeVersionTime(), 100u);
    EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 4u);
    EXPECT_EQ(journey("P").get_bus_route().get_nb_bus_stops(), 3u);
    ASSERT_NE(journey("P").get_histories()[1], nullptr);
    EXPECT_EQ(journey("P").get_histories()[1]->size(), 1u);
    EXPECT_NE(journey("P").get_vehicles()["V"], nullptr);
  }
  // The log line names the new version's id.
  log_.clear();
  EXPECT_THROW(journeys_.read_milestones("P", 200, 6, {100}), invalid_milestones);
  EXPECT_EQ(log_.texts().back(), "BQRZW0060E, 61");

  // Checked as the empty new version would hold it: a list of another length than the current
  // trajectories is accepted and opens the version.
  journeys_.read_milestones("P", 200, 6, {0, 50});
  EXPECT_EQ(journey("P").get_shapeVersionID(), 6);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_milestones(), 2u);
  EXPECT_EQ(journey("P").get_bus_route().get_nb_bus_stops(), 0u);
  EXPECT_EQ(journey("P").get_histories()[1], nullptr);
  EXPECT_EQ(journey("P").get_vehicles().size(), 0u);
}

TEST_F(AllJourneysTest, VehiclesShareTheForecastRecord) {
  load("P", 100, 5);
  Forecast* first = update("P", "V", 100, 5, 0, 1000);
  Forecast* second = update("P", "W", 100, 5, 0, 2000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->_forecast[2]._time, 2180);
}

TEST_F(AllJourneysTest, NewTripGetsANewStartTime) {
  load("P", 100, 5);
  update("P", "V", 100, 5, 0, 1000);
  update("P", "V", 100, 5, 300, 1180);
  // The next trip starts at 150 m at 5000 s: the trajectory reads 90 s there, so the trip started
  // at 4910 s, and the forecast for C (300 m) is 5000 + 90.
  Forecast* forecast = update("P", "V", 100, 5, 150, 5000, VehicleJourneyRef("J2", "F1"));
  ASSERT_NE(forecast, nullptr);
  const Vehicle* vehicle = journey("P").get_vehicles()["V"];
  EXPECT_EQ(vehicle->size(), 1u);
  EXPECT_EQ(vehicle->get_start_time(), 4910);
  EXPECT_EQ(forecast->_first_index, 2u);
  EXPECT_EQ(forecast->_forecast[0]._time, 4910);  // stop A at 0 m: the start time
  EXPECT_EQ(forecast->_forecast[1]._time, 5000);  // stop B at 150 m: observed now
  EXPECT_EQ(forecast->_forecast[2]._time, 5090);
}

TEST_F(AllJourneysTest, NonFiniteOffsetsAreRefused) {
  load("P", 100, 5);
  update("P", "V", 100, 5, 50, 1000);
  for (double offset :
       {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(offset);
    EXPECT_THROW(update("P", "V", 100, 5, offset, 1100), invalid_update);
    EXPECT_THROW(update("P", "W", 100, 5, offset, 1100), invalid_update);
    EXPECT_EQ(journey("P").get_vehicles()["V"]->size(), 1u);
    EXPECT_EQ(journey("P").get_vehicles()["W"], nullptr);
  }
}

TEST_F(AllJourneysTest, RefusedPositionPassesThrough) {
  load("P", 100, 5);
  update("P", "V", 100, 5, 200, 1000);
  try {
    update("P", "V", 100, 5, 100, 1100);
    FAIL();
  } catch (const invalid_update& e) {
    EXPECT_EQ(e._cause, invalid_update::decreasing_offsets);
  }
}

TEST_F(AllJourneysTest, PositionsBeyondReplacedMilestonesFailTheInterpolation) {
  journeys_.read_milestones("P", 100, 5, {0, 100, 200, 300});
  journeys_.read_history("P", 100, 5, 1, {0, 60, 120, 180});
  journeys_.update("P", "V", kTrip, 100, 5, 1, 250, 1000, 5.0);
  journeys_.read_milestones("P", 100, 5, {0, 50, 100, 150});
  journeys_.read_history("P", 100, 5, 1, {0, 60, 120, 180});
  // Accepted and clamped to 250 m, which the new milestones no longer cover.
  EXPECT_THROW(journeys_.update("P", "V", kTrip, 100, 5, 1, 100, 1100, 1000.0),
               std::invalid_argument);
}

TEST_F(AllJourneysTest, SweepRemovesInactiveVehicles) {
  load("P", 100, 5);
  load("Q", 100, 5);
  update("P", "V", 100, 5, 10, 1000);
  update("Q", "W", 100, 5, 10, 1000);
  journeys_.remove_inactive_vehicles();
  update("P", "V", 100, 5, 20, 1010);
  journeys_.remove_inactive_vehicles();
  EXPECT_NE(journey("P").get_vehicles()["V"], nullptr);
  EXPECT_EQ(journey("Q").get_vehicles()["W"], nullptr);
}

// A new version forgets the old stops, and so does the forecast: until the new stops arrive a
// position forecasts no stop, whichever input opened the version.
TEST(AllJourneysVersionTest, ANewVersionForgetsTheStopsOfTheForecast) {
  LogCapture log;
  const std::vector<std::pair<const char*, std::function<void(AllJourneys&)>>> openers = {
      {"milestones", [](AllJourneys& j) { j.read_milestones("P", 200, 6, {0, 100, 200, 300}); }},
      {"trajectory", [](AllJourneys& j) { j.read_history("P", 200, 6, 1, {0, 60, 120, 180}); }},
      {"position", [](AllJourneys& j) { j.update("P", "W", kTrip, 200, 6, 1, 10, 2000, 5.0); }},
  };
  for (const auto& [name, open] : openers) {
    SCOPED_TRACE(name);
    AllJourneys journeys;
    journeys.initialize("KernelRegression", {}, {1.0}, "arrival", 10, "random");
    journeys.read_milestones("P", 100, 5, {0, 100, 200, 300});
    journeys.read_bus_stops("P", 100, 5, {"A", "B", "C"}, {0, 150, 300});
    journeys.read_history("P", 100, 5, 1, {0, 60, 120, 180});
    ASSERT_NE(journeys.update("P", "V", kTrip, 100, 5, 1, 10, 1000, 5.0), nullptr);

    open(journeys);
    journeys.read_milestones("P", 200, 6, {0, 100, 200, 300});
    journeys.read_history("P", 200, 6, 1, {0, 60, 120, 180});
    const Forecast* forecast = journeys.update("P", "V", kTrip, 200, 6, 1, 10, 2010, 5.0);
    ASSERT_NE(forecast, nullptr);
    EXPECT_THAT(forecast->_forecast, IsEmpty());

    journeys.read_bus_stops("P", 200, 6, {"X", "Y"}, {0, 300});
    forecast = journeys.update("P", "V", kTrip, 200, 6, 1, 20, 2020, 5.0);
    ASSERT_NE(forecast, nullptr);
    ASSERT_EQ(forecast->_forecast.size(), 2u);
    EXPECT_EQ(forecast->_forecast[1]._stopID, "Y");
  }
}

TEST(AllJourneysSettingsTest, BadSettingsFailWhenAJourneyIsBuilt) {
  struct Case {
    const char* name;
    std::string method;
    std::vector<double> parameters;
    std::string mode;
    unsigned size;
    std::string strategy;
    std::string stderr_text;
  };
  const Case cases[] = {
      {"method",
       "Kernel",
       {1.0},
       "arrival",
       10,
       "random",
       "Invalid value of parameter 'method': Kernel.\n"},
      {"mode",
       "KernelRegression",
       {1.0},
       "Arrival",
       10,
       "random",
       "Invalid value of parameter 'mode': Arrival.\n"},
      {"bandwidth",
       "KernelRegression",
       {0.0},
       "arrival",
       10,
       "random",
       "parameter 'bandwidth' of KernelRegression needs to be strictly positive.\n"},
      {"no bandwidth",
       "KernelRegression",
       {},
       "arrival",
       10,
       "random",
       "parameter 'bandwidth' of KernelRegression is missing.\n"},
      {"strategy", "KernelRegression", {1.0}, "arrival", 10, "oldest", ""},
      {"history size", "KernelRegression", {1.0}, "arrival", 0, "random", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AllJourneys journeys;
    journeys.initialize(c.method, {}, c.parameters, c.mode, c.size, c.strategy);
    ::testing::internal::CaptureStderr();
    EXPECT_ANY_THROW(journeys.read_milestones("P", 1, 1, {0, 1}));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.stderr_text);
    EXPECT_EQ(journeys.find("P"), nullptr);
    // Fixed settings apply to journeys built afterwards.
    journeys.initialize("KernelRegression", {}, {1.0}, "travel", 10, "ring");
    journeys.read_milestones("P", 1, 1, {0, 1});
    EXPECT_NE(journeys.find("P"), nullptr);
  }
}

}  // namespace
