// Throughput of the measured-record operator on one core: 2,000 vehicles on 100 journey patterns
// (1,000-vertex shapes about 15 m apart, 40 stops each), each vehicle reporting every 10 s at
// 8 m/s, positions handed to the operator in time order as in a processing element, its output
// fused to a consumer that counts (records submitted included). The closing line gives positions
// per second against the target of 300,000 (three times the vehicle road's rate) and the link
// states held at the end.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "operators/eta/eta-measured/EtaMeasuredRecord.h"
#include "operators/eta/eta-measured/tests/LineFixture.h"
#include "platform/runtime/Operator.h"

namespace {

using etaFused::EtaMeasuredRecord;

constexpr int kPatterns = 100;
constexpr int kVehiclesPerPattern = 20;
constexpr int kVertices = 1000;
constexpr double kSpacing = 15;  // metres: shapes of about 15 km
constexpr int kStops = 40;
constexpr int kRounds = 150;  // positions per vehicle: 12 km at 8 m/s, every 10 s
constexpr std::int64_t kStart = 1700000000;

// The consumer fused to the operator's output.
class Counter : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override { ++records; }
  void receive(FLQ::Punctuation) override {}
  std::size_t records = 0;
};

std::size_t link_states_held = 0;
std::size_t records_emitted = 0;

void BM_MeasuredPositions(benchmark::State& state) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("bench", ".", shutdown);
  FLQ::OperatorContext context("etaFused::EtaMeasuredRecord", "etaFused::EtaMeasuredRecord",
                               {{"methodId", "1"}, {"expire", "600"}}, 3, 1, pe);
  EtaMeasuredRecord op(context);
  Counter out;
  op.connectOutput(0, out);
  op.allPortsReady();
  std::vector<std::string> patterns;
  for (int p = 0; p < kPatterns; ++p) {
    patterns.push_back("LINE-" + std::to_string(p));
    const auto words = etaFused::testing::lineShape(kVertices, kSpacing, 20.0 + 0.5 * p);
    std::vector<std::pair<std::string, double>> stops;
    for (int s = 0; s < kStops; ++s) {
      const FLQ::uint64 vertex = s * (kVertices - 1) / (kStops - 1);
      stops.emplace_back(patterns[p] + "-S" + std::to_string(s), GIS::shapeOffsetAt(words, vertex));
    }
    op.deliver(etaFused::testing::stopList(patterns[p], 1, 100, stops), 0);
    op.deliver(etaFused::testing::shapeRecord(patterns[p], 1, 100, words), 1);
  }
  // Round r: every vehicle's position r, vehicles of a pattern starting 150 m apart, with a few
  // metres of noise.
  std::mt19937 random(5);
  std::uniform_real_distribution<double> noise(-3, 3);
  std::vector<siriHandler::BusPositionRecord> positions;
  positions.reserve(static_cast<std::size_t>(kRounds) * kPatterns * kVehiclesPerPattern);
  for (int r = 0; r < kRounds; ++r) {
    for (int p = 0; p < kPatterns; ++p) {
      for (int v = 0; v < kVehiclesPerPattern; ++v) {
        const double offset = 150.0 * v + 80.0 * r + 3 + noise(random);
        positions.push_back(etaFused::testing::position(patterns[p] + "-BUS-" + std::to_string(v),
                                                        patterns[p], 1, 100, offset,
                                                        FLQ::timestamp(kStart + 10 * r, 0)));
      }
    }
  }
  std::size_t i = 0;
  for (auto _ : state) {
    op.deliver(positions[i], 2);
    if (++i == positions.size()) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  link_states_held = 0;
  for (const auto& [category, links] : op.getLinkState()) link_states_held += links.size();
  records_emitted = out.records;
}
BENCHMARK(BM_MeasuredPositions)
    ->Iterations(static_cast<std::int64_t>(kRounds) * kPatterns * kVehiclesPerPattern)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-eta-measured"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  const double rate = capture.itemsPerSecond(
      "BM_MeasuredPositions/iterations:" +
      std::to_string(static_cast<std::int64_t>(kRounds) * kPatterns * kVehiclesPerPattern));
  std::printf(
      "measured link records: %.0f positions/s on one core (target 300000, %.1fx); %zu link "
      "states held, %zu records emitted\n",
      rate, rate / 300000, link_states_held, records_emitted);
  benchmark::Shutdown();
  return 0;
}
