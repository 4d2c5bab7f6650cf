// The shape constructor through the operator harness against the bare shape functions it calls, on
// the shape-functions benchmark's city (1,000 journey patterns, 40 stops, 1,000-vertex shapes).
//
// - Initial publication: the handler with the whole city loaded on six ports; timed from the
//   seventh window marker to the end of the publication (per pattern: stops, milestones, physical
//   shape, history notice). Against the bare pipeline over the same cache: GetStopList,
//   GetMileStoneOffsetList and GetPhysicalJourneyShape of each pattern's shape. Target >= 0.85.
// - Service day: 20,000 journeys of 40 calls on input 8, 20 per pattern, all reusing the cached
//   shape published at start-up (one history query per pattern, one ShapeInPatternOfJourney each),
//   with the main job's log level (info: every reuse writes its message). Against bare
//   GetJourneyShape4PTT on the same journeys. Targets >= 0.7 and >= 20,000 journeys/s.
#include <benchmark/benchmark.h>
#include <yaml-cpp/yaml.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "bench/shape/ShapeCity.h"
#include "operators/shape/shape-builder/ShapeConstructorHandler.h"
#include "operators/shape/shape-functions/JourneyShapeResolution.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/PhysicalShape.h"
#include "operators/shape/shape-functions/StopList.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using namespace com::orvik::qrl::pendar::lumo::main;  // NOLINT: the records and functions used
using FLQ::testing::OperatorHarness;

constexpr int kPatterns = lumobench::kShapeCityPatterns;
constexpr int kJourneysPerPattern = 20;
constexpr FLQ::int32 kSampleInterval = 4;  // as deployed
using City = lumobench::ShapeCity;

// The service day: kJourneysPerPattern journeys of each pattern.
const City& city() {
  static const City c = lumobench::makeShapeCity(kJourneysPerPattern);
  return c;
}

// The deployed constants (handler-constants.yaml).
std::map<std::string, std::string> constants() {
  std::map<std::string, std::string> out;
  for (const auto& entry : YAML::LoadFile(LUMO_HANDLER_CONSTANTS)) {
    out[entry.first.as<std::string>()] = entry.second.as<std::string>();
  }
  return out;
}

std::unique_ptr<OperatorHarness> loadedHandler(bool complete) {
  auto h = OperatorHarness::of<shapeConstructor::handler>(
      {.name = "shapeConstructor::handler",
       .constants = constants(),
       .inputs = 11,
       .outputs = shapeConstructor::kOutputPorts});
  const testing::SyntheticNetwork& net = city().net;
  for (const auto& r : net.stopLinkRows()) h->push(r, 0);
  for (const auto& r : net.stopLinkRouteLinkLists()) h->push(r, 1);
  for (const auto& r : net.assignedStopLinkLists()) h->push(r, 2);
  for (const auto& r : net.pointRows()) h->push(r, 3);
  for (const auto& r : net.busStopRows()) h->push(r, 4);
  for (const auto& r : net.journeyPatternShapeLists()) h->push(r, 5);
  for (const auto& r : net.journeyShapeStopLinkLists()) h->push(r, 6);
  for (FLQ::uint32 p = 0; p < 6; ++p) h->push(FLQ::Punctuation::WindowMarker, p);
  if (complete) h->push(FLQ::Punctuation::WindowMarker, 6);
  h->clearOutput();
  return h;
}

void BM_InitialPublication(benchmark::State& state) {
  FLQ::logger_max_level = FLQ::L_INFO;
  for (auto _ : state) {
    state.PauseTiming();
    auto h = loadedHandler(false);
    state.ResumeTiming();
    h->push(FLQ::Punctuation::WindowMarker, 6);
    state.PauseTiming();
    if (h->tuples<JourneyShape>(2).size() != static_cast<std::size_t>(kPatterns)) {
      state.SkipWithError("not every pattern was published");
    }
    h.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kPatterns);
}
BENCHMARK(BM_InitialPublication)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BarePublication(benchmark::State& state) {
  const SpatialCache& cache = city().net.cache();
  FLQ::list<StopOnShape> stops;
  FLQ::list<MileStoneOffset> milestones;
  JourneyShape shape;
  for (auto _ : state) {
    for (const auto& [pattern, shapes] : cache.journeyPatternShape) {
      const JourneyShapeRefItem& item = shapes.front();
      bool ok = GetStopList(item.journeyShapeRef, cache, stops);
      GetMileStoneOffsetList(stops, kSampleInterval, milestones);
      ok = ok && GetPhysicalJourneyShape(pattern, item.id, 0, item.journeyShapeRef, cache, shape);
      if (!ok) state.SkipWithError("a generated shape failed");
      benchmark::DoNotOptimize(shape.location.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kPatterns);
}
BENCHMARK(BM_BarePublication)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_ServiceDay(benchmark::State& state) {
  FLQ::logger_max_level = FLQ::L_INFO;
  const City& c = city();
  for (auto _ : state) {
    state.PauseTiming();
    auto h = loadedHandler(true);
    state.ResumeTiming();
    for (const DatedVehicleJourney& j : c.journeys) h->push(j, 8);
    state.PauseTiming();
    if (h->tuples<ShapeInPatternOfJourney>(5).size() != c.journeys.size()) {
      state.SkipWithError("not every journey reused its shape");
    }
    h.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * c.journeys.size());
}
BENCHMARK(BM_ServiceDay)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_BareGetJourneyShape4PTT(benchmark::State& state) {
  const City& c = city();
  LogicalJourneyShape logical;
  FLQ::list<StopOnShape> stops;
  FLQ::int32 pos = 0;
  for (auto _ : state) {
    for (const DatedVehicleJourney& j : c.journeys) {
      if (!GetJourneyShape4PTT(j, c.net.cache(), logical, stops, pos)) {
        state.SkipWithError("a generated journey failed");
      }
      benchmark::DoNotOptimize(stops.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * c.journeys.size());
}
BENCHMARK(BM_BareGetJourneyShape4PTT)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-shape-builder"), 0);
  city();  // generated before any timing
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  const double published = capture.itemsPerSecond("BM_InitialPublication/iterations:3");
  const double bare_published = capture.itemsPerSecond("BM_BarePublication/iterations:3");
  const double day = capture.itemsPerSecond("BM_ServiceDay/iterations:3");
  const double bare_day = capture.itemsPerSecond("BM_BareGetJourneyShape4PTT/iterations:3");
  std::printf("\nSummary (%d patterns, 40 stops, 1,000 vertices)\n", kPatterns);
  std::printf(
      "  initial publication: %8.0f shapes/s, bare functions %8.0f: ratio %.2f (target >= 0.85)\n",
      published, bare_published, published / bare_published);
  std::printf(
      "  service day (%zu journeys): %8.0f journeys/s (target >= 20000), bare "
      "GetJourneyShape4PTT %8.0f: ratio %.2f (target >= 0.70)\n",
      city().journeys.size(), day, bare_day, day / bare_day);
  benchmark::Shutdown();
  return 0;
}
