/*
 * Tests ForecastAlgorithm's base methods on a route with milestones every 100 m from 0 to 400:
 * rounding, the passing and travel times of stops already passed, default forecasts, the start
 * time, and confidence with its refusals. It also tests Forecast's mode parsing. The fixture holds
 * a route, a forecast record, a vehicle and the algorithm wired to the record and the route.
 * set_up loads stops, mode and positions before a test calls the algorithm.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <limits>
#include <string>
#include <vector>

#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/ForecastAlgorithm.h"
#include "lib/forecast/History.h"
#include "lib/forecast/Journey.h"
#include "lib/forecast/Vehicle.h"
#include "lib/forecast/tests/LogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// Value of the first index after reset() or after a forecast without history.
constexpr unsigned kNothing = std::numeric_limits<unsigned>::max();
// Upper confidence bound of a time that is not known.
constexpr std::int64_t kUnknown = std::numeric_limits<std::int64_t>::max();

// A route with stops at the given offsets (ids S0, S1, ...), a vehicle with the given positions and
// start time, and the base method working on a record of the given mode.
class ForecastAlgorithmTest : public ::testing::Test {
 protected:
  ForecastAlgorithmTest()
      : journey_("KernelRegression", {}, {1.0}, "arrival", 10, "random"),
        route_(journey_),
        vehicle_("V"),
        algorithm_(&forecast_, &route_, {}, {}) {
    route_.read_milestones({0, 100, 200, 300, 400});
  }

  void set_up(const std::string& mode, const std::vector<double>& stops,
              const std::vector<Position>& positions, std::int64_t start) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < stops.size(); ++i) ids.push_back("S" + std::to_string(i));
    route_.read_bus_stops(stops, ids);
    // The record takes the mode and then the route, after the new stops have been read into the
    // route.
    forecast_.initialize(mode);
    forecast_.initialize(route_);
    for (const Position& p : positions)
      vehicle_.update_position(VehicleJourneyRef(), p.offset, p.time, 0);
    vehicle_.set_start_time(start);
  }

  std::vector<std::int64_t> times() const {
    std::vector<std::int64_t> result;
    for (const Time& entry : forecast_._forecast) result.push_back(entry._time);
    return result;
  }

  Journey journey_;
  BusRoute route_;
  Forecast forecast_;
  Vehicle vehicle_;
  ForecastAlgorithm algorithm_;
};

TEST(ForecastAlgorithmRoundTest, HalfGoesUp) {
  // Halves go toward positive infinity, so -2.5 gives -2, not -3. 1e12 + 0.5 is exact in a double
  // and gives 1000000000001.
  const std::pair<double, std::int64_t> cases[] = {{2.5, 3},
                                                   {-2.5, -2},
                                                   {10.5, 11},
                                                   {-10.5, -10},
                                                   {0.49, 0},
                                                   {-0.51, -1},
                                                   {1e12 + 0.5, 1000000000001}};
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(ForecastAlgorithm::round(value), expected) << value;
  }
}

TEST_F(ForecastAlgorithmTest, PassingTimesOfStopsPassed) {
  // Stop at 0: the start time; at 20, before the first position: from offset 0 at the start time;
  // at 25 between positions 10 m / 100 s and 30 m / 120 s: 115 s; at 30, on a position: its time.
  set_up("arrival", {0, 5, 25, 30, 40, 350}, {{10, 100}, {30, 120}, {50, 140}}, 90);
  EXPECT_EQ(algorithm_.initialize_arrival_times(&vehicle_), 5u);
  EXPECT_EQ(forecast_.get_first_index(), 0u);
  // The stop at 5 m lies halfway from 0 m at 90 s to 10 m at 100 s, giving 95. The stop at 40 m
  // lies halfway from 30 m / 120 s to 50 m / 140 s, giving 130. The stop at 350 m lies beyond the
  // last position and keeps 0.
  EXPECT_THAT(times(), ElementsAre(90, 95, 115, 120, 130, 0));
  // A passed stop has both bounds equal to its time.
  EXPECT_EQ(forecast_[2]._lower_confidence_bound, 115);
  EXPECT_EQ(forecast_[2]._upper_confidence_bound, 115);
  EXPECT_EQ(forecast_[2]._stopID, "S2");
}

TEST_F(ForecastAlgorithmTest, StopBeforeTheFirstPosition) {
  set_up("arrival", {20, 300}, {{50, 1000}}, 900);
  EXPECT_EQ(algorithm_.initialize_arrival_times(&vehicle_), 1u);
  EXPECT_EQ(forecast_[0]._time, 940);  // 900 + 100 * 0.4
}

TEST_F(ForecastAlgorithmTest, TravelTimesRoundDifferencesOfUnroundedPassingTimes) {
  // Between 10 m / 100 s and 50 m / 102 s the stops at 15, 25 and 35 m are passed at 100.25,
  // 100.75 and 101.25 s: links of 0.5 s each, rounded up to 1 s. Rounding the passing times first
  // (100, 101, 101) would give 1 and 0.
  set_up("travel", {15, 25, 35, 300}, {{10, 100}, {50, 102}}, 90);
  EXPECT_EQ(algorithm_.initialize_travel_times(&vehicle_), 3u);
  // The third link, from 35 to 300 m, is not travelled yet and stays 0.
  EXPECT_THAT(times(), ElementsAre(1, 1, 0));
  EXPECT_EQ(forecast_[1]._lower_confidence_bound, 1);
  EXPECT_EQ(forecast_[1]._upper_confidence_bound, 1);
}

TEST_F(ForecastAlgorithmTest, VehicleShortOfTheFirstStop) {
  set_up("arrival", {100, 200}, {{50, 1000}}, 900);
  EXPECT_EQ(algorithm_.initialize_arrival_times(&vehicle_), 0u);
  forecast_.initialize("travel");
  forecast_.initialize(route_);
  EXPECT_EQ(algorithm_.initialize_travel_times(&vehicle_), 1u);
  EXPECT_EQ(forecast_.get_first_index(), 0u);
}

TEST_F(ForecastAlgorithmTest, DefaultForecastsKnowNothingOfTheTimes) {
  // The vehicle at 50 m has passed only the stop at 10 m, so the first index is 1.
  set_up("arrival", {10, 100, 200}, {{50, 1000}}, 900);
  algorithm_.forecast_arrival_times(&vehicle_);
  EXPECT_EQ(forecast_.get_first_index(), 1u);
  // 900 + (1000 - 900) * 10 / 50 = 920.
  EXPECT_EQ(forecast_[0]._time, 920);
  for (unsigned j : {1u, 2u}) {
    EXPECT_EQ(forecast_[j]._time, 0);
    EXPECT_EQ(forecast_[j]._lower_confidence_bound, 0);
    EXPECT_EQ(forecast_[j]._upper_confidence_bound, kUnknown);
  }
  forecast_.initialize("travel");
  forecast_.initialize(route_);
  algorithm_.forecast_travel_times(&vehicle_);
  EXPECT_EQ(forecast_.get_first_index(), 0u);
  // Three stops make two links.
  EXPECT_EQ(forecast_.size(), 2u);
  EXPECT_EQ(forecast_[0]._stopID1, "S0");
  EXPECT_EQ(forecast_[0]._stopID2, "S1");
  EXPECT_EQ(forecast_[1]._upper_confidence_bound, kUnknown);
}

TEST_F(ForecastAlgorithmTest, VehiclePastTheLastStop) {
  // Both stops lie behind 150 m, so the first index is the number of stops, 2, in arrival mode and
  // the number of links, 1, in travel mode.
  set_up("arrival", {10, 100}, {{50, 1000}, {150, 1100}}, 900);
  algorithm_.forecast_arrival_times(&vehicle_);
  EXPECT_EQ(forecast_.get_first_index(), 2u);
  forecast_.initialize("travel");
  forecast_.initialize(route_);
  algorithm_.forecast_travel_times(&vehicle_);
  EXPECT_EQ(forecast_.get_first_index(), 1u);
}

TEST_F(ForecastAlgorithmTest, StartTime) {
  set_up("arrival", {10, 100}, {{150, 1000}}, 0);
  // Without history, the start time is the time of the only position.
  EXPECT_EQ(algorithm_.compute_start_time(&vehicle_, nullptr, 1), 1000);
  History history(5, History::random);
  history.push_back({0, 60, 120, 180, 240});
  history.push_back({0, 61, 122, 183, 244});
  // At 150 m the trajectories read 90 and 91.5 s: the mean 90.75 is truncated to 90.
  EXPECT_EQ(algorithm_.compute_start_time(&vehicle_, &history, 1), 910);
}

TEST_F(ForecastAlgorithmTest, ConfidenceAndRefusals) {
  set_up("arrival", {10, 100}, {{50, 1000}}, 900);
  LogCapture log;
  forecast_.set_first_index(0);
  // With no history the forecast is refused: confidence 0, quality 1, the first index set to
  // kNothing, and one log line.
  algorithm_.compute_forecast(&vehicle_, nullptr, 1);
  EXPECT_EQ(forecast_.get_confidence(), 0.0);
  EXPECT_EQ(forecast_.get_quality(), 1.0);
  EXPECT_EQ(forecast_.get_first_index(), kNothing);
  EXPECT_THAT(log.texts(),
              ElementsAre(StartsWith("[ForecastAlgorithm::compute_forecast] BQRZW0027I - ")));

  History history(200, History::random);
  // The expected values fit 1 - 1/sqrt(n + 1) for n trajectories: 1 - 1/2 = 0.5 for 3, and 1 -
  // 1/10 = 0.9 for 99.
  const std::pair<int, double> cases[] = {{1, 1.0 - 1.0 / std::sqrt(2.0)}, {3, 0.5}, {99, 0.9}};
  for (const auto& [size, confidence] : cases) {
    while (history.size() < unsigned(size)) history.push_back({0, 1, 2, 3, 4});
    algorithm_.compute_forecast(&vehicle_, &history, 1);
    EXPECT_DOUBLE_EQ(forecast_.get_confidence(), confidence) << size;
  }

  log.clear();
  // Without milestones the confidence is 0, but the first index keeps the 5 set before.
  route_.remove_milestones();
  forecast_.set_first_index(5);
  algorithm_.compute_forecast(&vehicle_, &history, 1);
  EXPECT_EQ(forecast_.get_confidence(), 0.0);
  EXPECT_EQ(forecast_.get_first_index(), 5u);
  EXPECT_THAT(log.texts(),
              ElementsAre(StartsWith("[ForecastAlgorithm::compute_forecast] BQRZW0028I - ")));
}

TEST(ForecastTest, Modes) {
  Forecast forecast;
  forecast.initialize("travel");
  EXPECT_EQ(forecast.get_mode(), Forecast::travel);
  forecast.initialize("arrival");
  EXPECT_EQ(forecast.get_mode(), Forecast::arrival);
  ::testing::internal::CaptureStderr();
  // Mode names are case sensitive; a wrong one is written to stderr and throws.
  EXPECT_THROW(forecast.initialize("Arrival"), std::exception);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Invalid value of parameter 'mode': Arrival.\n");
  forecast.reset();
  EXPECT_EQ(forecast.get_first_index(), kNothing);
}

}  // namespace
