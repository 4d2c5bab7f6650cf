// Vehicle activity of 2,000 vehicles on 100 journey patterns with 1,000-vertex shapes, through the
// shape join, the projection, the stop join, the validation and the bus-position records, the
// operators wired as in their processing elements, on one thread. Reports records per second at
// log level info (what deployments run at: every bus position writes its running-count message)
// and at error, on a road and on shapes out and back over the same points (every position on two
// passes), and the cost of that message alone, written and suppressed. Ends with one line: the
// road at info against the road at error, and the way out and back against the road.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/bus-position/BusPosition.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/ProjectedSiriDB.h"
#include "operators/vehicle/vehicle-projection/RouteAnnotatedSiri.h"
#include "operators/vehicle/vehicle-projection/StopAnnotatedProjectedSiri.h"
#include "operators/vehicle/vehicle-projection/tests/ProjectionSettings.h"
#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"
#include "platform/runtime/Log.h"

namespace {

using namespace siriHandler;

constexpr int kPatterns = 100;
constexpr int kVehicles = 2000;
constexpr int kVertices = 1000;
constexpr double kSpacing = 20;  // metres between vertices
constexpr int kReportsPerVehicle = 20;

class Counter : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override { ++records; }
  void receive(FLQ::Punctuation) override {}
  long records = 0;
};

using siriHandler::testing::kBusPosition;
using siriHandler::testing::kJoin;
using siriHandler::testing::kValidation;

// The operators of the two processing elements, fused: a submit is a direct call.
struct Chain {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe{"bench", ".", shutdown};
  std::vector<std::unique_ptr<FLQ::OperatorContext>> contexts;
  std::unique_ptr<FLQ::Operator> shape_join, projection, stop_join, validation, bus_position;
  Counter rows, positions;

  template <class Op>
  std::unique_ptr<FLQ::Operator> make(const char* name, std::map<std::string, std::string> c,
                                      FLQ::uint32 inputs) {
    contexts.push_back(
        std::make_unique<FLQ::OperatorContext>(name, name, std::move(c), inputs, 1, pe));
    return std::make_unique<Op>(*contexts.back());
  }

  Chain() {
    shape_join = make<RouteAnnotatedSiri>("siriHandler::RouteAnnotatedSiri", kJoin, 2);
    projection = make<BusRouteProjection>(
        "siriHandler::BusRouteProjection",
        {{"initialProjection", "{distance=0.0,offset=0.0,latitude=0.0,longitude=0.0,seqnum=0}"}},
        1);
    stop_join =
        make<StopAnnotatedProjectedSiri>("siriHandler::StopAnnotatedProjectedSiri", kJoin, 2);
    validation = make<ProjectedSiriDB>("siriHandler::ProjectedSiriDB", kValidation, 1);
    bus_position = make<BusPosition>("siriHandler::BusPosition", kBusPosition, 1);
    shape_join->connectOutput(0, projection->inputReceiver(0));
    projection->connectOutput(0, stop_join->inputReceiver(0));
    projection->connectOutput(0, bus_position->inputReceiver(0));
    stop_join->connectOutput(0, validation->inputReceiver(0));
    validation->connectOutput(0, rows);
    bus_position->connectOutput(0, positions);
  }
};

using MakeRoute = testing::SyntheticRoute (*)(const std::string&, FLQ::int64, std::size_t, double,
                                               std::size_t, double, double);

// Argument: the log level. At info (1) every bus position formats its running-count message; a
// deployment at error (0) skips that formatting.
void projectionOn(benchmark::State& state, MakeRoute make) {
  FLQ::setLogHandler([](const FLQ::LogRecord&) {});
  const int saved_level = FLQ::logger_max_level;
  FLQ::logger_max_level = static_cast<int>(state.range(0));
  Chain chain;
  std::vector<testing::SyntheticRoute> routes;
  for (int p = 0; p < kPatterns; ++p) {
    routes.push_back(make("P" + std::to_string(p), p + 1, kVertices, kSpacing, 25,
                          59.9 + 0.01 * (p % 10), 24.5 + 0.05 * (p / 10)));
    chain.shape_join->deliver(routes.back().shape, 1);
    chain.stop_join->deliver(routes.back().stops, 1);
  }
  // Reports every 10 s at about 8 m/s, a few metres of noise, one in ten at a stop.
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-4, 4);
  std::vector<VehicleActivity> activity;
  for (int r = 0; r < kReportsPerVehicle; ++r) {
    for (int v = 0; v < kVehicles; ++v) {
      const testing::SyntheticRoute& route = routes[v % kPatterns];
      const double offset = std::fmod(37.0 * v + 80.0 * r, route.length() - 100);
      VehicleActivity a;
      a.vehicle = "bus-" + std::to_string(v);
      a.journeyPatternRef = route.shape.journeyPatternRef;
      a.datedVehicleJourneyRef = "J" + std::to_string(v);
      a.dataFrameRef = "2024-05-01";
      a.recordTime = FLQ::timestamp(1714550400 + 10 * r, 0, 0);
      a.lineRef = "550";
      a.delay = "12";
      a.timeOffset = "2024-05-01T08:00:00Z";
      a.atStop = (v + r) % 10 == 0;
      auto [lat, lon] = route.positionAt(offset + noise(random), noise(random));
      a.latitude = lat;
      a.longitude = lon;
      activity.push_back(std::move(a));
    }
  }
  std::size_t next = 0;
  for (auto _ : state) {
    chain.shape_join->deliver(activity[next], 0);
    if (++next == activity.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["rows"] = static_cast<double>(chain.rows.records);
  state.counters["busPositions"] = static_cast<double>(chain.positions.records);
  FLQ::logger_max_level = saved_level;
  FLQ::setLogHandler({});
}

void BM_ProjectionRoad(benchmark::State& state) { projectionOn(state, testing::makeRoute); }
BENCHMARK(BM_ProjectionRoad)
    ->ArgName("logLevel")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3);

void BM_ProjectionOutAndBack(benchmark::State& state) {
  projectionOn(state, testing::makeOutAndBackRoute);
}
BENCHMARK(BM_ProjectionOutAndBack)
    ->ArgName("logLevel")
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(3);

// The running-count message of one bus position as BusPosition writes it, the log records dropped
// by the handler. Argument: the log level; at error (0) the message is below the level.
void BM_CountMessage(benchmark::State& state) {
  FLQ::setLogHandler([](const FLQ::LogRecord&) {});
  const int saved_level = FLQ::logger_max_level;
  FLQ::logger_max_level = static_cast<int>(state.range(0));
  const FLQ::rstring source = "BusPosition";
  const FLQ::rstring key = "BQRZW0025I";
  CountParam param;
  for (auto _ : state) {
    ++param.count;
    ZWLogger::InfoMessage(source, key, param);
  }
  state.SetItemsProcessed(state.iterations());
  FLQ::logger_max_level = saved_level;
  FLQ::setLogHandler({});
}
BENCHMARK(BM_CountMessage)->ArgName("logLevel")->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-projection"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  const double info = capture.itemsPerSecond("BM_ProjectionRoad/logLevel:1/min_time:3.000");
  const double error = capture.itemsPerSecond("BM_ProjectionRoad/logLevel:0/min_time:3.000");
  const double out_and_back =
      capture.itemsPerSecond("BM_ProjectionOutAndBack/logLevel:1/min_time:3.000");
  std::printf(
      "vehicle road at log level info / at error: %.2fx (%.0f vs %.0f records/s); out and back / "
      "road at info: %.2fx (%.0f records/s); count message %.0f ns written, %.1f ns suppressed\n",
      info / error, info, error, out_and_back / info, out_and_back,
      1e9 / capture.itemsPerSecond("BM_CountMessage/logLevel:1"),
      1e9 / capture.itemsPerSecond("BM_CountMessage/logLevel:0"));
  benchmark::Shutdown();
  return 0;
}
