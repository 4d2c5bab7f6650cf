// Cost of one position update of the forecast registry, and memory held per journey pattern, on
// the long urban line of ForecastLine.h: 300 milestones, 40 stops, 100 stored trajectories, and
// vehicles with 10, 50 or 99 positions on their trips. The measured update is a vehicle's last
// position, 7 km along the 14.95 km route, with 20 of the 40 stops still ahead; the positions
// before it are fed to every vehicle before the timing starts, so the timed loop holds nothing but
// updates.
//
// Counters: per_traj_x_pos = update time / (trajectories x positions of the trip);
// bytes_per_journey = heap bytes held by one journey pattern with a vehicle of 50 positions. The
// closing line sets the update of a 50-position trip against the kernel work it implies.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "bench/forecast/ForecastLine.h"
#include "lib/forecast/AllJourneys.h"

namespace {

using lumobench::ForecastLine;
using lumobench::kLineTrajectories;
using lumobench::tripOffset;
using lumobench::tripTime;

constexpr int kVehicles = 2000;  // one measured update each

void load(AllJourneys& journeys, const std::string& pattern, const ForecastLine& line) {
  journeys.read_milestones(pattern, 1, 1, line.milestones);
  journeys.read_bus_stops(pattern, 1, 1, line.stop_ids, line.stop_offsets);
  for (const auto& run : line.trajectories) journeys.read_history(pattern, 1, 1, 1, run);
}

// Every vehicle runs its own trip; all positions but the last are fed before the timed loop, and
// each iteration gives one vehicle its last, so every measured update sees the same sizes.
void BM_Update(benchmark::State& state) {
  const int positions = static_cast<int>(state.range(0));
  const ForecastLine line = lumobench::makeForecastLine();
  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", kLineTrajectories, "random");
  load(journeys, "LINE-1", line);
  std::vector<std::string> vehicles;
  std::vector<VehicleJourneyRef> refs;
  for (int v = 0; v < kVehicles; ++v) {
    vehicles.push_back("BUS-" + std::to_string(v));
    refs.emplace_back("DVJ-" + std::to_string(v), "");
    for (int i = 0; i + 1 < positions; ++i) {
      journeys.update("LINE-1", vehicles[v], refs[v], 1, 1, 1, tripOffset(i, positions),
                      tripTime(i, positions), 5.0);
    }
  }
  const int last = positions - 1;
  std::size_t stops_ahead = 0;
  int v = 0;
  for (auto _ : state) {
    const Forecast* forecast =
        journeys.update("LINE-1", vehicles[v], refs[v], 1, 1, 1, tripOffset(last, positions),
                        tripTime(last, positions), 5.0);
    benchmark::DoNotOptimize(forecast);
    if (v == 0 && forecast != nullptr && forecast->get_first_index() < forecast->size()) {
      stops_ahead = forecast->size() - forecast->get_first_index();
    }
    ++v;
  }
  if (stops_ahead == 0) state.SkipWithError("the measured update forecast no stop");
  state.counters["stops_ahead"] = static_cast<double>(stops_ahead);
  // Seconds per (trajectory x position), printed with an SI prefix ("3.3n" is 3.3 ns).
  state.counters["per_traj_x_pos"] = benchmark::Counter(
      kLineTrajectories * positions,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Update)->Arg(50)->Arg(10)->Arg(99)->Iterations(kVehicles)->Unit(
    benchmark::kMicrosecond);

// Heap bytes held by journey patterns of these sizes, each with one vehicle of 50 positions.
void BM_MemoryPerJourney(benchmark::State& state) {
  constexpr int kPatterns = 50;
  const ForecastLine line = lumobench::makeForecastLine();
  double bytes_per_journey = 0;
  for (auto _ : state) {
    const std::size_t before = mallinfo2().uordblks;
    auto journeys = std::make_unique<AllJourneys>();
    journeys->initialize("KernelRegression", {}, {1.0}, "arrival", kLineTrajectories, "random");
    for (int p = 0; p < kPatterns; ++p) {
      const std::string pattern = "LINE-" + std::to_string(p);
      load(*journeys, pattern, line);
      const VehicleJourneyRef ref("DVJ-" + std::to_string(p), "");
      for (int i = 0; i < 50; ++i) {
        journeys->update(pattern, "BUS-" + std::to_string(p), ref, 1, 1, 1, tripOffset(i, 50),
                         tripTime(i, 50), 5.0);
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
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-forecast"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  auto update_ns = [&](int positions) {
    return capture.nsPerIteration("BM_Update/" + std::to_string(positions) +
                                  "/iterations:" + std::to_string(kVehicles));
  };
  std::printf(
      "forecast update of a 50-position trip with stops ahead: %.1f us, %.2f ns per trajectory x "
      "position; 99 / 10 positions: %.2fx the time for 9.9x the positions\n",
      update_ns(50) / 1e3, update_ns(50) / (kLineTrajectories * 50), update_ns(99) / update_ns(10));
  benchmark::Shutdown();
  return 0;
}
