// Cost of one position in the prediction operator against the bare forecast update it wraps, side
// by side, on the line of bench/forecast/ForecastLine.h: 300 milestones, 40 stops, 100 stored
// trajectories, vehicles on trips of 50 positions. Each measured position is a vehicle's last, 7 km
// along the 14.95 km route with 20 stops ahead; the earlier positions are fed before timing. The
// operator runs as in a processing element with its inputs on several threads (so it locks), its
// output fused to a consumer that counts; its cost includes the record copy, the texts, the lock,
// the forecast read-out and the 19 records submitted. Target: at most 1.2x the bare update.
#include <benchmark/benchmark.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "bench/forecast/ForecastLine.h"
#include "lib/forecast/AllJourneys.h"
#include "operators/eta/eta-prediction/tests/PredictionFixture.h"
#include "platform/runtime/Operator.h"

namespace {

using lumobench::kLineTrajectories;

constexpr int kPositions = 50;
constexpr int kVehicles = 2000;

etaFused::testing::Line make_line() {
  lumobench::ForecastLine input = lumobench::makeForecastLine();
  etaFused::testing::Line line;
  line.pattern = "LINE-1";
  line.id = 1;
  line.version = 1;
  line.milestones = std::move(input.milestones);
  line.stopOffsets = std::move(input.stop_offsets);
  line.stopIds = std::move(input.stop_ids);
  line.trajectories = std::move(input.trajectories);
  return line;
}

double offset_of(int i) { return lumobench::tripOffset(i, kPositions); }
std::int64_t time_of(int i) { return lumobench::tripTime(i, kPositions); }
std::string vehicle(int v) { return "BUS-" + std::to_string(v); }

// CPU seconds of this thread: on a loaded machine the wall time of a run says little.
double thread_cpu_seconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}
double bare_cpu_us = 0;
double operator_cpu_us = 0;

void BM_BareUpdate(benchmark::State& state) {
  const auto line = make_line();
  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", kLineTrajectories, "random");
  journeys.read_milestones(line.pattern, line.version, line.id, line.milestones);
  for (const auto& run : line.trajectories) {
    journeys.read_history(line.pattern, line.version, line.id, 0, run);
  }
  journeys.read_bus_stops(line.pattern, line.version, line.id, line.stopIds, line.stopOffsets);
  std::vector<std::string> vehicles;
  std::vector<VehicleJourneyRef> refs;
  for (int v = 0; v < kVehicles; ++v) {
    vehicles.push_back(vehicle(v));
    refs.emplace_back("DVJ-" + vehicles[v], "2026-12-13");
    for (int i = 0; i + 1 < kPositions; ++i) {
      journeys.update(line.pattern, vehicles[v], refs[v], line.version, line.id, 0, offset_of(i),
                      time_of(i), 20);
    }
  }
  int v = 0;
  const double cpu = thread_cpu_seconds();
  for (auto _ : state) {
    const Forecast* f = journeys.update(line.pattern, vehicles[v], refs[v], line.version, line.id,
                                        0, offset_of(kPositions - 1), time_of(kPositions - 1), 20);
    benchmark::DoNotOptimize(f);
    ++v;
  }
  bare_cpu_us = (thread_cpu_seconds() - cpu) * 1e6 / kVehicles;
}
BENCHMARK(BM_BareUpdate)->Iterations(kVehicles)->Unit(benchmark::kMicrosecond);

// The consumer fused to the operator's output.
class Counter : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override { ++records; }
  void receive(FLQ::Punctuation) override {}
  std::size_t records = 0;
};

std::size_t records_per_position = 0;

void BM_OperatorPosition(benchmark::State& state) {
  const auto line = make_line();
  auto constants = etaFused::testing::predictionConstants();
  constants["history"] = std::to_string(kLineTrajectories);
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("bench", ".", shutdown);
  FLQ::OperatorContext context("etaFused::PredictionBasedETA", "etaFused::PredictionBasedETA",
                               constants, 4, 1, pe);
  context.setMultiThreadedOnInputs(true);
  etaFused::PredictionBasedETA op(context);
  Counter out;
  op.connectOutput(0, out);
  op.allPortsReady();
  op.deliver(line.milestoneRecord(), 1);
  for (std::size_t k = 0; k < line.trajectories.size(); ++k) op.deliver(line.history(k), 2);
  op.deliver(line.stops(), 3);
  std::vector<siriHandler::BusPositionRecord> last;
  for (int v = 0; v < kVehicles; ++v) {
    for (int i = 0; i + 1 < kPositions; ++i) {
      op.deliver(line.position(vehicle(v), offset_of(i), time_of(i)), 0);
    }
    last.push_back(line.position(vehicle(v), offset_of(kPositions - 1), time_of(kPositions - 1)));
  }
  out.records = 0;
  int v = 0;
  const double cpu = thread_cpu_seconds();
  for (auto _ : state) op.deliver(last[v++], 0);
  operator_cpu_us = (thread_cpu_seconds() - cpu) * 1e6 / kVehicles;
  records_per_position = out.records / kVehicles;
  if (records_per_position == 0) state.SkipWithError("the measured position gave no record");
}
BENCHMARK(BM_OperatorPosition)->Iterations(kVehicles)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-eta-prediction"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  const std::string suffix = "/iterations:" + std::to_string(kVehicles);
  const double bare = capture.nsPerIteration("BM_BareUpdate" + suffix);
  const double op = capture.nsPerIteration("BM_OperatorPosition" + suffix);
  std::printf(
      "prediction operator: %.1f us per position against %.1f us for the bare update: %.3fx "
      "(target at most 1.2x); CPU time %.1f us against %.1f us: %.3fx; %zu records per "
      "position\n",
      op / 1e3, bare / 1e3, op / bare, operator_cpu_us, bare_cpu_us, operator_cpu_us / bare_cpu_us,
      records_per_position);
  benchmark::Shutdown();
  return 0;
}
