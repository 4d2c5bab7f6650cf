// Whole trips of a vehicle over a synthetic route, driven through the registry: 20 stored
// trajectories and a vehicle whose run is drawn from the same distribution. The arrival forecasts
// must converge to the vehicle's true arrival times as the vehicle nears each stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "lib/forecast/AllJourneys.h"

namespace {

constexpr double kSpacing = 100;  // metres between milestones
constexpr int kMilestones = 81;   // 0 .. 8000 m
constexpr int kStops = 20;        // at 250, 650, ..., 7850 m
constexpr double kSpeed = 8.0;    // m/s of a typical run
constexpr std::int64_t kStart = 1700000000;
constexpr std::int64_t kReportEvery = 20;  // seconds between vehicle positions
constexpr double kBucket = 2000;           // metres: errors are grouped by the distance ahead
constexpr int kBuckets = 4;

double stop_offset(int j) { return 250 + 400.0 * j; }

// One run: seconds at each milestone. A run has its own pace (some buses are slower all along),
// each 100 m varies around it, and each stop adds a dwell.
std::vector<int> draw_run(std::mt19937& random) {
  std::normal_distribution<double> pace(0.0, 0.15);
  std::normal_distribution<double> segment(0.0, 0.1);
  std::normal_distribution<double> dwell(0.0, 0.3);
  const double run_pace = std::exp(pace(random));
  std::vector<int> times = {0};
  double elapsed = 0;
  for (int i = 1; i < kMilestones; ++i) {
    elapsed += kSpacing / kSpeed * run_pace * std::exp(segment(random));
    const double from = (i - 1) * kSpacing;
    for (int j = 0; j < kStops; ++j) {
      if (stop_offset(j) > from && stop_offset(j) <= from + kSpacing) {
        elapsed += 25 * std::exp(dwell(random));
      }
    }
    times.push_back(static_cast<int>(std::lround(elapsed)));
  }
  return times;
}

// Seconds of a run at an offset, linear between milestones.
double time_at(const std::vector<int>& run, double offset) {
  const int i = std::min(static_cast<int>(offset / kSpacing), kMilestones - 2);
  const double fraction = (offset - i * kSpacing) / kSpacing;
  return run[i] + (run[i + 1] - run[i]) * fraction;
}

// Offset of a run after `elapsed` seconds.
double offset_at(const std::vector<int>& run, double elapsed) {
  for (int i = 1; i < kMilestones; ++i) {
    if (elapsed <= run[i]) {
      return (i - 1 + (elapsed - run[i - 1]) / (run[i] - run[i - 1])) * kSpacing;
    }
  }
  return (kMilestones - 1) * kSpacing;
}

struct Errors {
  double sum[kBuckets] = {};
  int count[kBuckets] = {};
  double mean(int bucket) const { return sum[bucket] / count[bucket]; }
};

// Drives one trip; adds each forecast's absolute error (seconds) to the bucket of its distance
// ahead, and the error of the plain mean of the stored runs to `baseline`; checks what must hold
// on every trip.
void run_trip(unsigned seed, Errors& errors, Errors& baseline) {
  std::mt19937 random(seed);
  std::vector<std::vector<int>> runs;
  for (int k = 0; k < 21; ++k) runs.push_back(draw_run(random));
  const std::vector<int>& truth = runs.back();

  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", 20, "random");
  std::vector<double> milestones;
  for (int i = 0; i < kMilestones; ++i) milestones.push_back(i * kSpacing);
  std::vector<double> offsets;
  std::vector<std::string> ids;
  for (int j = 0; j < kStops; ++j) {
    offsets.push_back(stop_offset(j));
    ids.push_back("S" + std::to_string(j));
  }
  journeys.read_milestones("P", 1000, 3, milestones);
  journeys.read_bus_stops("P", 1000, 3, ids, offsets);
  for (int k = 0; k < 20; ++k) journeys.read_history("P", 1000, 3, 1, runs[k]);

  std::vector<double> true_arrival;
  for (int j = 0; j < kStops; ++j) true_arrival.push_back(kStart + time_at(truth, stop_offset(j)));

  // The error of each stop's last forecast before it is passed.
  std::vector<double> final_error(kStops, 0.0);
  const VehicleJourneyRef trip("DVJ-1", "2024-06-11");
  for (std::int64_t elapsed = 0; elapsed <= truth.back(); elapsed += kReportEvery) {
    const double offset = offset_at(truth, static_cast<double>(elapsed));
    const Forecast* forecast =
        journeys.update("P", "BUS-1", trip, 1000, 3, 1, offset, kStart + elapsed, 5.0);
    ASSERT_NE(forecast, nullptr);
    EXPECT_NEAR(forecast->_confidence, 1 - 1 / std::sqrt(21.0), 1e-12);
    const unsigned first = forecast->_first_index;
    ASSERT_LE(first, unsigned(kStops));
    // Stops passed carry their observed passing times.
    for (unsigned j = 0; j < first; ++j) {
      EXPECT_NEAR(forecast->_forecast[j]._time, true_arrival[j], kReportEvery) << "stop " << j;
    }
    for (unsigned j = first; j < unsigned(kStops); ++j) {
      const Time& entry = forecast->_forecast[j];
      EXPECT_EQ(entry._stopID, ids[j]);
      EXPECT_GE(entry._time, kStart + elapsed);
      EXPECT_LE(entry._lower_confidence_bound, entry._time);
      EXPECT_GE(entry._upper_confidence_bound, entry._time);
      const double error = std::abs(entry._time - true_arrival[j]);
      const int bucket = std::min(int((stop_offset(j) - offset) / kBucket), kBuckets - 1);
      errors.sum[bucket] += error;
      ++errors.count[bucket];
      final_error[j] = error;
      double mean_ahead = 0;
      for (int k = 0; k < 20; ++k) {
        mean_ahead += (time_at(runs[k], stop_offset(j)) - time_at(runs[k], offset)) / 20;
      }
      baseline.sum[bucket] += std::abs(kStart + elapsed + mean_ahead - true_arrival[j]);
      ++baseline.count[bucket];
    }
  }
  for (int j = 0; j < kStops; ++j) EXPECT_LT(final_error[j], 30.0) << "stop " << j;
}

TEST(ScenarioTest, ArrivalForecastsConvergeAsTheVehicleNearsEachStop) {
  Errors errors;
  Errors baseline;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    run_trip(seed, errors, baseline);
  }
  for (int bucket = 0; bucket < kBuckets; ++bucket) {
    const std::string within = std::to_string(int(kBucket) * (bucket + 1)) + "m";
    RecordProperty("mean_error_s_within_" + within, std::to_string(errors.mean(bucket)));
    RecordProperty("plain_mean_error_s_within_" + within, std::to_string(baseline.mean(bucket)));
  }
  // Mean absolute error by distance ahead: nearer stops are forecast better, the nearest within
  // a third of a minute.
  for (int bucket = 1; bucket < kBuckets; ++bucket) {
    EXPECT_LT(errors.mean(bucket - 1), errors.mean(bucket)) << "bucket " << bucket;
  }
  EXPECT_LT(errors.mean(0), 20.0);
  // The weights follow the vehicle's pace: far stops are forecast better than by the plain mean
  // of the stored runs.
  for (int bucket = 1; bucket < kBuckets; ++bucket) {
    EXPECT_LT(errors.mean(bucket), 0.9 * baseline.mean(bucket)) << "bucket " << bucket;
  }
}

}  // namespace
