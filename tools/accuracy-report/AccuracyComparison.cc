/*
 * Judges each stored forecast stop against the ground truth and against two baselines, the aimed
 * timetable time and that time shifted by the vehicle's reported delay. add() takes a stop through
 * a chain of checks: truth call ahead, horizon bucket, aimed time, delay row, readable delay. It
 * counts the first check that fails and stops there. Only a stop that passes all of them adds one
 * error for each method, so all three methods are judged on the same stops. summaries() and
 * sortedForecastLags() read what add() gathered. The VehicleDelays passed in must be finished
 * before the first add().
 */
#include "tools/accuracy-report/AccuracyComparison.h"

#include <algorithm>

#include "tools/accuracy-report/DelayText.h"

namespace lumo::accuracy {
namespace {

// Divides as double, so fractions survive: 1,500,000,000 ns gives 1.5 s.
double seconds(std::int64_t ns) { return static_cast<double>(ns) / 1e9; }

}  // namespace

AccuracyComparison::AccuracyComparison(const GroundTruth& truth, const Timetable& timetable,
                                       const VehicleDelays& delays, std::int64_t delay_divisor_us)
    : truth_(truth), timetable_(timetable), delays_(delays), delay_divisor_us_(delay_divisor_us) {}

void AccuracyComparison::add(const ForecastStop& stop) {
  // Every path below raises exactly one further counter, so `read` equals `compared` plus the six
  // counts of left-out stops.
  ++counts_.read;
  // "Now" is the time of the position the forecast rests on: what the fusion knew. Judging from
  // the later forecast time would charge the fused forecast with lumo's processing lag (minutes
  // of simulated time at a high speed-up) while the delay baseline read a fresher position.
  const std::int64_t now = stop.position_time_ns;
  // Recorded before any check, so the lag covers every stop read, including those left out later.
  lags_s_.push_back(seconds(stop.forecast_time_ns - now));
  const GroundTruth::Match match = truth_.nextCall(stop.journey, stop.stop, now);
  if (match.found == GroundTruth::Found::kNoTruth) {
    ++counts_.no_truth;
    return;
  }
  if (match.found == GroundTruth::Found::kPassed) {
    ++counts_.passed;
    return;
  }
  const TruthCall& call = *match.call;
  // nextCall only returns calls arriving after now, so the horizon here is positive and -1 means
  // 30 min or more ahead. For example, an arrival 400 s after now gives bucket 2 (6-10 min).
  const int bucket = bucketIndex(seconds(call.arrival_ns - now));
  if (bucket < 0) {
    ++counts_.beyond;
    return;
  }
  // Looked up by the stop sequence of the matched truth call, so a journey passing one stop twice
  // takes the aimed time of the call actually judged.
  const auto aimed = timetable_.aimedArrival(stop.journey, call.stopseq);
  if (!aimed) {
    ++counts_.no_timetable;
    return;
  }
  // The pointer refers into `delays_` and is only used within this call.
  const std::string* delay_text = delays_.newestAtOrBefore(stop.vehicle, now);
  if (delay_text == nullptr) {
    ++counts_.no_delay_row;
    return;
  }
  const auto delay_us = delayMicroseconds(*delay_text, delay_divisor_us_);
  if (!delay_us) {
    ++counts_.bad_delay;
    return;
  }
  ++counts_.compared;
  auto& errors = errors_[static_cast<std::size_t>(bucket)];
  // Error is true minus predicted: a true arrival 30 s after the forecast arrival gives +30 (the
  // bus was late).
  errors[static_cast<std::size_t>(Method::kFused)].push_back(
      seconds(call.arrival_ns - stop.arrive_ns));
  errors[static_cast<std::size_t>(Method::kTimetable)].push_back(seconds(call.arrival_ns - *aimed));
  // The shifted prediction is aimed + delay, so its error is (true − aimed) − delay. For example,
  // with true − aimed = 120 s and a delay of 90,000,000 µs, the error is 120 − 90 = 30 s.
  errors[static_cast<std::size_t>(Method::kDelayShifted)].push_back(
      seconds(call.arrival_ns - *aimed) - static_cast<double>(*delay_us) / 1e6);
}

BucketSummaries AccuracyComparison::summaries() const {
  BucketSummaries out;
  for (std::size_t b = 0; b < kHorizonBuckets.size(); ++b) {
    for (std::size_t m = 0; m < kMethodCount; ++m) {
      // summarize takes its vector by value, so errors_ stays as gathered and summaries() can run
      // any number of times; a bucket without errors yields NaN figures.
      out[b][m] = summarize(errors_[b][m], kHorizonBuckets[b]);
    }
  }
  return out;
}

std::vector<double> AccuracyComparison::sortedForecastLags() const {
  // Sorts a copy, so lags_s_ keeps the order the stops were read in.
  std::vector<double> lags = lags_s_;
  std::sort(lags.begin(), lags.end());
  return lags;
}

}  // namespace lumo::accuracy
