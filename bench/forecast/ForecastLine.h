// The forecast input that the forecast benchmarks share, at the sizes of a long urban line: 300
// milestones 50 m apart (the route is 14,950 m long), 40 stops 370 m apart from 100 m, and 100
// past trajectories at about 7 m/s, each with its own pace and a noise per segment (fixed seed, so
// every run and every benchmark sees the same line). Vehicles on it run trips whose positions are
// evenly spaced up to 7 km along, at 7 m/s.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace lumobench {

inline constexpr int kLineMilestones = 300;
inline constexpr double kLineSpacing_m = 50;
inline constexpr int kLineStops = 40;
inline constexpr int kLineTrajectories = 100;
inline constexpr double kMeasuredOffset_m = 7000;  // a trip's last position
inline constexpr std::int64_t kTripStart_s = 1700000000;

struct ForecastLine {
  std::vector<double> milestones;              // metres along the route
  std::vector<double> stop_offsets;            // metres along the route
  std::vector<std::string> stop_ids;           // "STOP-<j>"
  std::vector<std::vector<int>> trajectories;  // seconds at each milestone, from 0
};

inline ForecastLine makeForecastLine() {
  ForecastLine line;
  for (int i = 0; i < kLineMilestones; ++i) line.milestones.push_back(i * kLineSpacing_m);
  for (int j = 0; j < kLineStops; ++j) {
    line.stop_offsets.push_back(100 + 370.0 * j);
    line.stop_ids.push_back("STOP-" + std::to_string(j));
  }
  std::mt19937 random(7);
  std::normal_distribution<double> pace(0.0, 0.15);
  std::normal_distribution<double> segment(0.0, 0.1);
  for (int k = 0; k < kLineTrajectories; ++k) {
    const double run_pace = std::exp(pace(random));
    std::vector<int> run = {0};
    double elapsed = 0;
    for (int i = 1; i < kLineMilestones; ++i) {
      elapsed += kLineSpacing_m / 7.0 * run_pace * std::exp(segment(random));
      run.push_back(static_cast<int>(std::lround(elapsed)));
    }
    line.trajectories.push_back(run);
  }
  return line;
}

// Offset (metres) and time (epoch seconds) of position i of a trip of `positions`.
inline double tripOffset(int i, int positions) { return kMeasuredOffset_m * i / (positions - 1); }
inline std::int64_t tripTime(int i, int positions) {
  return kTripStart_s + std::lround(tripOffset(i, positions) / 7.0);
}

}  // namespace lumobench
