#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <string>
#include <vector>

#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/History.h"
#include "lib/forecast/Journey.h"
#include "lib/forecast/KernelRegression.h"
#include "lib/forecast/Vehicle.h"

namespace {

// Milestones 100, 200, 300, 400 m; stops A at 100 m, B at 250 m, C at 400 m. Trajectories reach the
// milestones at:
const std::vector<int> kT1 = {0, 100, 200, 300};
const std::vector<int> kT2 = {0, 120, 240, 360};
const std::vector<int> kT3 = {0, 80, 160, 240};

class KernelRegressionTest : public ::testing::Test {
 protected:
  KernelRegressionTest()
      : journey_("KernelRegression", {}, {1.0}, "arrival", 10, "random"),
        route_(journey_),
        history_(10, History::random),
        vehicle_("V") {
    route_.read_milestones({100, 200, 300, 400});
    route_.read_bus_stops({100, 250, 400}, {"A", "B", "C"});
    vehicle_.set_start_time(1000);
  }

  void run(const std::string& mode, const std::vector<std::vector<int>>& trajectories,
           const std::vector<Position>& positions) {
    for (const auto& t : trajectories) history_.push_back(t);
    for (const Position& p : positions)
      vehicle_.update_position(VehicleJourneyRef(), p.offset, p.time, 0);
    forecast_.initialize(mode);
    forecast_.initialize(route_);
    KernelRegression method(&forecast_, &route_, {}, {1.0});
    method.compute_forecast(&vehicle_, &history_, 1);
  }

  void expect_entry(unsigned j, std::int64_t time, std::int64_t lower, std::int64_t upper,
                    double mean, double var) {
    SCOPED_TRACE("entry " + std::to_string(j));
    const Time& entry = forecast_[j];
    EXPECT_EQ(entry._time, time);
    EXPECT_EQ(entry._lower_confidence_bound, lower);
    EXPECT_EQ(entry._upper_confidence_bound, upper);
    EXPECT_NEAR(entry._conditional_mean, mean, 1e-9);
    EXPECT_NEAR(entry._conditional_var, var, 1e-9);
  }

  Journey journey_;
  BusRoute route_;
  History history_;
  Vehicle vehicle_;
  Forecast forecast_;
};

std::int64_t round_half_up(double x) { return static_cast<std::int64_t>(std::floor(x + 0.5)); }

TEST_F(KernelRegressionTest, OneTrajectoryArrival) {
  // The vehicle at 150 m, 1050 s: the trajectory reads 50 s there, 150 s at B, 300 s at C.
  run("arrival", {kT1}, {{150, 1050}});
  EXPECT_EQ(forecast_.get_first_index(), 1u);
  EXPECT_EQ(forecast_[0]._time, 1033);  // A passed at 1000 + 50 * 100 / 150
  expect_entry(1, 1150, 1150, 1150, 100, 0);
  expect_entry(2, 1300, 1300, 1300, 250, 0);
  EXPECT_DOUBLE_EQ(forecast_.get_confidence(), 1 - 1 / std::sqrt(2.0));
}

TEST_F(KernelRegressionTest, OneTrajectoryTravel) {
  run("travel", {kT1}, {{150, 1050}});
  // The whole link A-B is predicted, though the vehicle is on it.
  EXPECT_EQ(forecast_.get_first_index(), 0u);
  expect_entry(0, 150, 150, 150, 150, 0);
  expect_entry(1, 150, 150, 150, 150, 0);
}

TEST_F(KernelRegressionTest, TwoTrajectoriesArrival) {
  // At 150 m the trajectories read 50 and 60 s, variance 25 s^2; the vehicle took 50 s: deviations
  // 0 and 10 give log-weights 0 and -100/25, so weights 1 and e^-4.
  run("arrival", {kT1, kT2}, {{150, 1050}});
  Kernel kernel(2, 0.0);
  KernelRegression(&forecast_, &route_, {}, {1.0}).compute_kernel(kernel, &vehicle_, &history_, 1);
  const double w = std::exp(-4.0);
  EXPECT_EQ(kernel[0], 1.0);
  EXPECT_NEAR(kernel[1], w, 1e-15);
  EXPECT_NEAR(kernel.normalize(1.0), 1 / (1 + w), 1e-15);

  // B: the trajectories need 100 and 120 s more; C: 250 and 300 s.
  const double mean_b = (100 + 120 * w) / (1 + w);
  const double var_b = (100 * 100 + 120 * 120 * w) / (1 + w) - mean_b * mean_b;
  const double mean_c = (250 + 300 * w) / (1 + w);
  const double var_c = (250 * 250 + 300 * 300 * w) / (1 + w) - mean_c * mean_c;
  expect_entry(1, round_half_up(1050 + mean_b), round_half_up(1050 + mean_b - std::sqrt(var_b)),
               round_half_up(1050 + mean_b + std::sqrt(var_b)), mean_b, var_b);
  expect_entry(2, round_half_up(1050 + mean_c), round_half_up(1050 + mean_c - std::sqrt(var_c)),
               round_half_up(1050 + mean_c + std::sqrt(var_c)), mean_c, var_c);
  // The numbers themselves: B at 1050 + 100.36 s, spread 2.66 s.
  EXPECT_EQ(forecast_[1]._time, 1150);
  EXPECT_EQ(forecast_[1]._lower_confidence_bound, 1148);
  EXPECT_EQ(forecast_[1]._upper_confidence_bound, 1153);
}

TEST_F(KernelRegressionTest, ThreeTrajectoriesTwoPositions) {
  // Position 1 (150 m, 50 s): times 50, 60, 40, variance 66.67: log-weights 0, -1.5, -1.5.
  // Position 2 (250 m, 160 s): times 150, 180, 120, variance 600: deviations -10, 20, -40 add
  // -1/6, -2/3, -8/3. Log-weights -1/6, -13/6, -25/6: weights 1, e^-2, e^-4.
  run("arrival", {kT1, kT2, kT3}, {{150, 1050}, {250, 1160}});
  Kernel kernel(3, 0.0);
  KernelRegression(&forecast_, &route_, {}, {1.0}).compute_kernel(kernel, &vehicle_, &history_, 1);
  const double a = std::exp(-2.0);
  const double b = std::exp(-4.0);
  EXPECT_EQ(kernel[0], 1.0);
  EXPECT_NEAR(kernel[1], a, 1e-12);
  EXPECT_NEAR(kernel[2], b, 1e-12);

  // B at 250 m is passed exactly at the last position; C lies ahead: 150, 180, 120 s more.
  EXPECT_EQ(forecast_.get_first_index(), 2u);
  EXPECT_EQ(forecast_[0]._time, 1033);
  EXPECT_EQ(forecast_[1]._time, 1160);
  const double mean = (150 + 180 * a + 120 * b) / (1 + a + b);
  const double var = (150.0 * 150 + 180.0 * 180 * a + 120.0 * 120 * b) / (1 + a + b) - mean * mean;
  expect_entry(2, round_half_up(1160 + mean), round_half_up(1160 + mean - std::sqrt(var)),
               round_half_up(1160 + mean + std::sqrt(var)), mean, var);
  EXPECT_DOUBLE_EQ(forecast_.get_confidence(), 0.5);
}

TEST_F(KernelRegressionTest, ThreeTrajectoriesTravel) {
  run("travel", {kT1, kT2, kT3}, {{150, 1050}, {250, 1160}});
  const double a = std::exp(-2.0);
  const double b = std::exp(-4.0);
  EXPECT_EQ(forecast_.get_first_index(), 1u);
  EXPECT_EQ(forecast_[0]._time, 127);  // A passed at 1033.33, B at 1160
  const double mean = (150 + 180 * a + 120 * b) / (1 + a + b);
  const double var = (150.0 * 150 + 180.0 * 180 * a + 120.0 * 120 * b) / (1 + a + b) - mean * mean;
  expect_entry(1, round_half_up(mean), round_half_up(mean - std::sqrt(var)),
               round_half_up(mean + std::sqrt(var)), mean, var);
}

// Trajectory 1 stands still beyond 200 m; the vehicle at 200 m after 100 s matches it best. With
// weights 1 and e^-4 the spread exceeds the small predicted time, so the lower bounds are raised:
// to the vehicle's last time (arrival) and to 0 (travel).
const std::vector<int> kStill = {0, 100, 100, 100};
const std::vector<int> kMoving = {0, 120, 300, 400};

TEST_F(KernelRegressionTest, ArrivalLowerBoundNotBeforeTheLastTime) {
  run("arrival", {kStill, kMoving}, {{200, 1100}});
  const double p = std::exp(-4.0) / (1 + std::exp(-4.0));
  const double mean = 90 * p;
  const double var = 90.0 * 90 * p - mean * mean;
  EXPECT_EQ(forecast_.get_first_index(), 1u);
  expect_entry(1, round_half_up(1100 + mean), 1100, round_half_up(1100 + mean + std::sqrt(var)),
               mean, var);
  EXPECT_LT(1100 + mean - std::sqrt(var), 1099.5);
}

TEST_F(KernelRegressionTest, TravelLowerBoundNotBelowZero) {
  run("travel", {kStill, kMoving}, {{200, 1100}});
  const double p = std::exp(-4.0) / (1 + std::exp(-4.0));
  const double mean = 190 * p;  // link B-C: 0 and 190 s
  const double var = 190.0 * 190 * p - mean * mean;
  EXPECT_EQ(forecast_.get_first_index(), 0u);
  expect_entry(1, round_half_up(mean), 0, round_half_up(mean + std::sqrt(var)), mean, var);
}

TEST_F(KernelRegressionTest, AgreeingTrajectoriesKeepAVarianceOfOneSecond) {
  // Both read 50 s at 150 m (variance 0, floored to 1); the vehicle took 52 s: both deviate by 2,
  // so the weights stay equal, and the bandwidth scales nothing away.
  history_.push_back({0, 100, 200, 300});
  history_.push_back({0, 100, 300, 500});
  vehicle_.update_position(VehicleJourneyRef(), 150, 1052, 0);
  vehicle_.update_position(VehicleJourneyRef(), 160, 1062, 0);
  Kernel kernel(2, 0.0);
  KernelRegression(&forecast_, &route_, {}, {2.0}).compute_kernel(kernel, &vehicle_, &history_, 1);
  EXPECT_EQ(kernel[0], 1.0);
  EXPECT_EQ(kernel[1], 1.0);
  EXPECT_EQ(kernel.normalize(3.0), 1.5);
}

// A vehicle waits at the first milestone before its first stop, where every trajectory reads 0 s:
// those positions weigh all trajectories alike and bracket no stop, so a vehicle that kept only the
// last of them forecasts as one that kept them all.
TEST_F(KernelRegressionTest, TrimmedWaitingPositionsLeaveTheForecastAsItWas) {
  route_.read_bus_stops({150, 250, 400}, {"A", "B", "C"});
  for (const auto& t : {kT1, kT2, kT3}) history_.push_back(t);
  std::vector<Position> positions;
  for (int i = 0; i < 40; ++i) positions.push_back({100, 1000 + 10 * i});
  for (const Position& p : {Position{160, 1450}, Position{210, 1500}, Position{260, 1560}}) {
    positions.push_back(p);
  }
  for (const std::string mode : {"arrival", "travel"}) {
    SCOPED_TRACE(mode);
    Vehicle kept_all("V");
    Vehicle trimmed("V", 4);
    Forecast all_forecast;
    Forecast trimmed_forecast;
    for (auto [vehicle, forecast] :
         {std::pair{&kept_all, &all_forecast}, std::pair{&trimmed, &trimmed_forecast}}) {
      for (const Position& p : positions) {
        vehicle->update_position(VehicleJourneyRef(), p.offset, p.time, 0);
      }
      vehicle->set_start_time(1000);
      forecast->initialize(mode);
      forecast->initialize(route_);
      KernelRegression(forecast, &route_, {}, {1.0}).compute_forecast(vehicle, &history_, 1);
    }
    ASSERT_EQ(kept_all.size(), positions.size());
    ASSERT_EQ(trimmed.size(), 4u);
    EXPECT_EQ(trimmed_forecast.get_first_index(), all_forecast.get_first_index());
    // Travel mode fills one entry per link.
    const unsigned entries = mode == "arrival" ? 3 : 2;
    for (unsigned j = 0; j < entries; ++j) {
      SCOPED_TRACE("entry " + std::to_string(j));
      const Time& got = trimmed_forecast[j];
      const Time& want = all_forecast[j];
      EXPECT_EQ(got._time, want._time);
      EXPECT_EQ(got._lower_confidence_bound, want._lower_confidence_bound);
      EXPECT_EQ(got._upper_confidence_bound, want._upper_confidence_bound);
      EXPECT_NEAR(got._conditional_mean, want._conditional_mean, 1e-6);
      EXPECT_NEAR(got._conditional_var, want._conditional_var, 1e-6);
    }
  }
}

TEST(KernelRegressionSettingsTest, BandwidthMustBePositive) {
  Forecast forecast;
  struct Case {
    std::vector<double> parameters;
    std::string message;
  };
  const Case cases[] = {
      {{0.0}, "parameter 'bandwidth' of KernelRegression needs to be strictly positive.\n"},
      {{-1.0}, "parameter 'bandwidth' of KernelRegression needs to be strictly positive.\n"},
      {{std::nan("")},
       "parameter 'bandwidth' of KernelRegression needs to be strictly positive.\n"},
      {{}, "parameter 'bandwidth' of KernelRegression is missing.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(KernelRegression(&forecast, nullptr, {}, c.parameters), std::exception);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
  }
}

}  // namespace
