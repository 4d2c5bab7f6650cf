// Cost of one position update of the forecast registry, and memory held per journey pattern, at
// the sizes of a long urban line: 300 milestones, 40 stops, 100 stored trajectories, and a vehicle
// with 50 positions on its trip (the position measured is its 50th).
//
// Counters: per_traj_x_pos = update time / (trajectories x positions of the trip);
// bytes_per_journey = heap bytes held by one journey pattern with a vehicle of 50 positions.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/forecast/AllJourneys.h"

namespace {

constexpr int kMilestones = 300;
constexpr double kSpacing = 50;  // metres: the route is 14,950 m long
constexpr int kStops = 40;
constexpr int kTrajectories = 100;
constexpr double kPositionSpacing = 150;  // metres between the vehicle's positions
constexpr std::int64_t kStart = 1700000000;

struct Line {
  std::vector<double> milestones;
  std::vector<double> stops;
  std::vector<std::string> ids;
  std::vector<std::vector<int>> runs;
};

Line make_line() {
  Line line;
  for (int i = 0; i < kMilestones; ++i) line.milestones.push_back(i * kSpacing);
  for (int j = 0; j < kStops; ++j) {
    line.stops.push_back(100 + 370.0 * j);
    line.ids.push_back("STOP-" + std::to_string(j));
  }
  std::mt19937 random(7);
  std::normal_distribution<double> pace(0.0, 0.15);
  std::normal_distribution<double> segment(0.0, 0.1);
  for (int k = 0; k < kTrajectories; ++k) {
    const double run_pace = std::exp(pace(random));
    std::vector<int> run = {0};
    double elapsed = 0;
    for (int i = 1; i < kMilestones; ++i) {
      elapsed += kSpacing / 7.0 * run_pace * std::exp(segment(random));
      run.push_back(static_cast<int>(std::lround(elapsed)));
    }
    line.runs.push_back(run);
  }
  return line;
}

void load(AllJourneys& journeys, const std::string& pattern, const Line& line) {
  journeys.read_milestones(pattern, 1, 1, line.milestones);
  journeys.read_bus_stops(pattern, 1, 1, line.ids, line.stops);
  for (const auto& run : line.runs) journeys.read_history(pattern, 1, 1, 1, run);
}

// Position i of a trip: every 150 m, at the pace of 7 m/s.
double offset_of(int i) { return i * kPositionSpacing; }
std::int64_t time_of(int trip, int i) { return kStart + trip * 100000 + i * 21; }

// Each measured update is the last of a trip of `positions` updates; the ones before it are run
// untimed. A new trip clears the vehicle's positions, so every measured update sees the same sizes.
void BM_Update(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const Line line = make_line();
  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", kTrajectories, "random");
  load(journeys, "LINE-1", line);
  int trip = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++trip;
    const VehicleJourneyRef ref("DVJ-" + std::to_string(trip), "");
    for (int i = 0; i + 1 < positions; ++i) {
      journeys.update("LINE-1", "BUS-1", ref, 1, 1, 1, offset_of(i), time_of(trip, i), 5.0);
    }
    state.ResumeTiming();
    const Forecast* forecast =
        journeys.update("LINE-1", "BUS-1", ref, 1, 1, 1, offset_of(positions - 1),
                        time_of(trip, positions - 1), 5.0);
    benchmark::DoNotOptimize(forecast);
  }
  // Seconds per (trajectory x position), printed with an SI prefix ("3.3n" is 3.3 ns).
  state.counters["per_traj_x_pos"] =
      benchmark::Counter(kTrajectories * positions, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_Update)->Arg(50)->Arg(10)->Arg(99)->Iterations(2000)->Unit(benchmark::kMicrosecond);

// Heap bytes held by journey patterns of these sizes, each with one vehicle of 50 positions.
void BM_MemoryPerJourney(benchmark::State& state) {
  constexpr int kPatterns = 50;
  const Line line = make_line();
  double bytes_per_journey = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto journeys = std::make_unique<AllJourneys>();
    journeys->initialize("KernelRegression", {}, {1.0}, "arrival", kTrajectories, "random");
    for (int p = 0; p < kPatterns; ++p) {
      const std::string pattern = "LINE-" + std::to_string(p);
      load(*journeys, pattern, line);
      const VehicleJourneyRef ref("DVJ-" + std::to_string(p), "");
      for (int i = 0; i < 50; ++i) {
        journeys->update(pattern, "BUS-" + std::to_string(p), ref, 1, 1, 1, offset_of(i),
                         time_of(0, i), 5.0);
      }
    }
    const std::size_t after = mallinfo2().uordblks;
    bytes_per_journey = static_cast<double>(after - before) / kPatterns;
    benchmark::DoNotOptimize(journeys);
  }
  state.counters["bytes_per_journey"] = bytes_per_journey;
}
BENCHMARK(BM_MemoryPerJourney)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
