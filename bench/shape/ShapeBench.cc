// Shapes built per second from the spatial cache against the bare geodesy they need.
//
// A generated city of 1,000 journey patterns, 40 stops each, on 1,000-vertex bus-like polylines.
// One shape built is, for one pattern: GetJourneyShape4PTT for a journey of its 40 calls,
// GetMileStoneOffsetList of its stop list and GetPhysicalJourneyShape of the shape found. The bare
// geodesy on the same coordinates is GIS::toShape and the 999 GIS::shapeOffsetAt calls of the
// vertex offsets. The closing lines print both rates, their ratio (target at least 0.75: the cache
// walk, stop list and milestones add at most a third) and the time of GetJourneyShape4PTT alone,
// which the shape constructor pays for every journey of the day.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "bench/shape/ShapeCity.h"
#include "operators/shape/shape-functions/JourneyShapeResolution.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/PhysicalShape.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"

namespace {

using namespace com::orvik::qrl::pendar::lumo::main;  // NOLINT: the functions under test

constexpr int kPatterns = lumobench::kShapeCityPatterns;
using City = lumobench::ShapeCity;

// One journey of each pattern.
const City& city() {
  static const City c = lumobench::makeShapeCity(1);
  return c;
}

void BM_ShapeBuilt(benchmark::State& state) {
  const City& c = city();
  LogicalJourneyShape logical;
  FLQ::list<StopOnShape> stops;
  FLQ::list<MileStoneOffset> milestones;
  JourneyShape shape;
  FLQ::int32 pos = 0;
  const FLQ::int32 sampleInterval = 6;
  std::size_t k = 0;
  for (auto _ : state) {
    const DatedVehicleJourney& j = c.journeys[k];
    bool ok = GetJourneyShape4PTT(j, c.net.cache(), logical, stops, pos);
    GetMileStoneOffsetList(stops, sampleInterval, milestones);
    ok = ok && GetPhysicalJourneyShape(j.journeyPatternRef, logical.journeyShapeInJourneyPattern_ID,
                                       0, logical.journeyShapeRef, c.net.cache(), shape);
    if (!ok) state.SkipWithError("a generated shape failed");
    benchmark::DoNotOptimize(shape.location.data());
    k = (k + 1) % c.journeys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ShapeBuilt);

void BM_BareGeodesy(benchmark::State& state) {
  const City& c = city();
  std::size_t k = 0;
  for (auto _ : state) {
    const auto words = GIS::toShape(Datum::Wgs84, c.net.patterns()[k].coordinates);
    float last = 0;
    for (FLQ::uint64 i = 1; i < 1000; ++i) last = GIS::shapeOffsetAt(words, i);
    benchmark::DoNotOptimize(last);
    k = (k + 1) % c.journeys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareGeodesy);

void BM_GetJourneyShape4PTT(benchmark::State& state) {
  const City& c = city();
  LogicalJourneyShape logical;
  FLQ::list<StopOnShape> stops;
  FLQ::int32 pos = 0;
  std::size_t k = 0;
  for (auto _ : state) {
    if (!GetJourneyShape4PTT(c.journeys[k], c.net.cache(), logical, stops, pos)) {
      state.SkipWithError("a generated journey failed");
    }
    benchmark::DoNotOptimize(stops.data());
    k = (k + 1) % c.journeys.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetJourneyShape4PTT);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-shape"), 0);
  city();  // generated before any timing
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  const double built = capture.itemsPerSecond("BM_ShapeBuilt");
  const double bare = capture.itemsPerSecond("BM_BareGeodesy");
  std::printf("\nSummary (%d patterns, 40 stops, 1,000 vertices)\n", kPatterns);
  std::printf("  shapes built per second:  %8.0f\n", built);
  std::printf("  bare geodesy per second:  %8.0f  (toShape + 999 shapeOffsetAt)\n", bare);
  std::printf("  ratio built / bare:       %8.2f  (target >= 0.75)\n", built / bare);
  std::printf("  GetJourneyShape4PTT alone: %.2f us per journey of 40 calls\n",
              capture.nsPerItem("BM_GetJourneyShape4PTT") / 1e3);
  benchmark::Shutdown();
  return 0;
}
