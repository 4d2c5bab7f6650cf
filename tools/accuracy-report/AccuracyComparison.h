// Compares forecast stop arrivals with the ground truth, beside the two baselines, per horizon
// bucket.
//
// For each forecast stop: the time of the position it rests on (`eta_forecast.time`) is "now", so
// that lumo's processing lag (forecasttime - time) does not count against it. The stop counts when
// the journey's next true call at that stop lies ahead of now; its horizon is that true arrival −
// now.
// Three predictions of the same true arrival are judged on the same stops:
//  - fused: the forecast's arrival;
//  - timetable: the call's aimed arrival (`dated_call`, by the stop sequence the truth names);
//  - delay-shifted timetable: the aimed arrival plus the delay of the vehicle's newest
//    vehicle-activity row at or before now.
// A stop missing any of the three is left out of all three and counted by its reason.
// Not thread-safe; one thread feeds it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/accuracy-report/Baselines.h"
#include "tools/accuracy-report/ErrorStats.h"
#include "tools/accuracy-report/GroundTruth.h"
#include "tools/accuracy-report/HorizonBuckets.h"

namespace lumo::accuracy {

// One stop of one stored forecast.
struct ForecastStop {
  std::string journey;                // eta_forecast.datedvehiclejourneyref
  std::string vehicle;                // eta_forecast.vehicle
  std::int64_t position_time_ns = 0;  // eta_forecast.time: the position it rests on
  std::int64_t forecast_time_ns = 0;  // eta_forecast.forecasttime: when it was made
  std::string stop;                   // eta_forecast_stop.stop
  std::int64_t arrive_ns = 0;         // eta_forecast_stop.arrive
};

enum class Method { kFused = 0, kTimetable = 1, kDelayShifted = 2 };
inline constexpr std::size_t kMethodCount = 3;
inline constexpr std::array<const char*, kMethodCount> kMethodNames = {
    "fused forecast", "timetable", "timetable shifted by the current delay"};

// Forecast stops by what became of them; `compared` ones entered the tables.
struct StopCounts {
  std::size_t read = 0;
  std::size_t no_truth = 0;      // the journey never called at that stop in the truth
  std::size_t passed = 0;        // reached before the forecast was made
  std::size_t beyond = 0;        // 30 min or more ahead
  std::size_t no_timetable = 0;  // no aimed time for the call
  std::size_t no_delay_row = 0;  // no vehicle-activity row of the vehicle by then
  std::size_t bad_delay = 0;     // a delay text that does not read
  std::size_t compared = 0;
};

using BucketSummaries = std::array<std::array<ErrorSummary, kMethodCount>, kHorizonBuckets.size()>;

class AccuracyComparison {
 public:
  // The arguments must outlive the comparison. `delay_divisor_us`: see delayMicroseconds().
  AccuracyComparison(const GroundTruth& truth, const Timetable& timetable,
                     const VehicleDelays& delays, std::int64_t delay_divisor_us);

  void add(const ForecastStop& stop);

  const StopCounts& counts() const { return counts_; }
  BucketSummaries summaries() const;
  // forecast time − position time of every forecast stop read (seconds, ascending).
  std::vector<double> sortedForecastLags() const;

 private:
  const GroundTruth& truth_;
  const Timetable& timetable_;
  const VehicleDelays& delays_;
  const std::int64_t delay_divisor_us_;
  StopCounts counts_;
  // errors_[bucket][method]: signed errors in seconds.
  std::array<std::array<std::vector<double>, kMethodCount>, kHorizonBuckets.size()> errors_;
  std::vector<double> lags_s_;
};

}  // namespace lumo::accuracy
