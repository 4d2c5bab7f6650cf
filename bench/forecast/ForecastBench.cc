// Cost of one position update of the forecast registry, and memory held per journey pattern, at
// the sizes of a long urban line: 300 milestones, 40 stops, 100 stored trajectories, and vehicles
// with 10, 50 or 99 positions on their trips. The measured update is a vehicle's last position,
// 7 km along the 14.95 km route, with 20 of the 40 stops still ahead; the positions before it are
// fed to every vehicle before the timing starts, so the timed loop holds nothing but updates.
//
// Counters: per_traj_x_pos = update time / (trajectories x positions of the trip);
// bytes_per_journey = heap bytes held by one journey pattern with a vehicle of 50 positions. The
// closing line sets the update of a 50-position trip against the kernel work it implies.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/RunCapture.h"
#include "lib/forecast/AllJourneys.h"

namespace {

constexpr int kMilestones = 300;
constexpr double kSpacing = 50;  // metres: the route is 14,950 m long
constexpr int kStops = 40;
constexpr int kTrajectories = 100;
constexpr double kMeasuredOffset = 7000;  // metres: the vehicle's last position
constexpr int kVehicles = 2000;           // one measured update each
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

// Position i of a trip of `positions`: evenly spaced up to kMeasuredOffset, at 7 m/s.
double offset_of(int i, int positions) { return kMeasuredOffset * i / (positions - 1); }
std::int64_t time_of(int i, int positions) {
  return kStart + std::lround(offset_of(i, positions) / 7.0);
}

// Every vehicle runs its own trip; all positions but the last are fed before the timed loop, and
// each iteration gives one vehicle its last, so every measured update sees the same sizes.
void BM_Update(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const Line line = make_line();
  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", kTrajectories, "random");
  load(journeys, "LINE-1", line);
  std::vector<std::string> vehicles;
  std::vector<VehicleJourneyRef> refs;
  for (int v = 0; v < kVehicles; ++v) {
    vehicles.push_back("BUS-" + std::to_string(v));
    refs.emplace_back("DVJ-" + std::to_string(v), "");
    for (int i = 0; i + 1 < positions; ++i) {
      journeys.update("LINE-1", vehicles[v], refs[v], 1, 1, 1, offset_of(i, positions),
                      time_of(i, positions), 5.0);
    }
  }
  const int last = positions - 1;
  std::size_t stops_ahead = 0;
  int v = 0;
  for (auto _ : state) {
    const Forecast* forecast =
        journeys.update("LINE-1", vehicles[v], refs[v], 1, 1, 1, offset_of(last, positions),
                        time_of(last, positions), 5.0);
    benchmark::DoNotOptimize(forecast);
    if (v == 0 && forecast != nullptr && forecast->get_first_index() < forecast->size()) {
      stops_ahead = forecast->size() - forecast->get_first_index();
    }
    ++v;
  }
  if (stops_ahead == 0) state.SkipWithError("the measured update forecast no stop");
  state.counters["stops_ahead"] = static_cast<double>(stops_ahead);
  // Seconds per (trajectory x position), printed with an SI prefix ("3.3n" is 3.3 ns).
  state.counters["per_traj_x_pos"] =
      benchmark::Counter(kTrajectories * positions, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_Update)->Arg(50)->Arg(10)->Arg(99)->Iterations(kVehicles)->Unit(
    benchmark::kMicrosecond);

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
        journeys->update(pattern, "BUS-" + std::to_string(p), ref, 1, 1, 1, offset_of(i, 50),
                         time_of(i, 50), 5.0);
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

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  auto update_ns = [&](int positions) {
    return capture.nsPerIteration("BM_Update/" + std::to_string(positions) +
                                  "/iterations:" + std::to_string(kVehicles));
  };
  std::printf(
      "forecast update of a 50-position trip with stops ahead: %.1f us, %.2f ns per trajectory x "
      "position; 99 / 10 positions: %.2fx the time for 9.9x the positions\n",
      update_ns(50) / 1e3, update_ns(50) / (kTrajectories * 50), update_ns(99) / update_ns(10));
  benchmark::Shutdown();
  return 0;
}
