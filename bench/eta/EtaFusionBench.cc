// The fusion etaFused::EtaFused at city scale: 20 vehicles on each journey pattern of 30 stops, and
// on every link R records (R - 40 timetable journeys of the pattern, and a measured and a predicted
// record of each of its 20 running vehicles) and as many stop entries at every stop. R = 100 on 100
// patterns (2,000 vehicles); R = 5,000, a city whose every link holds a whole day's timetable, on
// 10 patterns (200 vehicles), the per-position cost being that of one walk whatever the patterns.
// Interval 0 (a computation at every position), log level info, traces off, one thread.
//
// BM_Fusion/R feeds positions and reports positions per second and records on the walks per second
// (link records and stop entries from each position to the last stop). BM_PlainLoop forms the
// same weighted sums, weights included, over the R = 100 records held in flat arrays, a record at a
// time, as every position's walk did. The closing lines give both costs per record and their
// ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/RunCapture.h"
#include "operators/eta/eta-fusion/EtaFused.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"

namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

constexpr int kPatterns = 100;
constexpr int kStops = 30;
constexpr int kVehiclesPerPattern = 20;
constexpr int kVehicles = kVehiclesPerPattern * kPatterns;
constexpr int kTimetableJourneys = 60;  // at R = 100
constexpr double kStopSpacing = 300;    // metres
constexpr FLQ::int64 kT0 = 1714550400;
constexpr int kRounds = 50;  // positions per vehicle in the feed

class Counter : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override { ++records; }
  void receive(FLQ::Punctuation) override {}
  long records = 0;
};

std::string stopRef(int p, int s) { return "HSL:" + std::to_string(1000 * p + s); }
std::string patternRef(int p) { return "JP-" + std::to_string(p); }

// One record of the feed, as the operator and the plain loop both see it.
struct Rec {
  int journey;  // index; vehicles' journeys are 0..19, timetable journeys 100..159
  bool shaped;  // measured or predicted (shape p + 1) rather than timetable (-1)
  FLQ::uint32 method;
  float confidence;
  FLQ::int64 begin_s;
  FLQ::int64 end_s;
};

// Travel of link l for journey j and method m, seconds: 50..95.
FLQ::int64 travelSeconds(int l, int j, int m) { return 50 + (l * 7 + j * 3 + m * 5) % 46; }

// The records of one pattern's link l, in feed order, with `journeys` timetable journeys a minute
// apart, or spread over the day when a day holds fewer minutes.
std::vector<Rec> linkRecords(int l, int journeys = kTimetableJourneys) {
  std::vector<Rec> out;
  const FLQ::int64 spacing_s = std::min<FLQ::int64>(60, 86400 / journeys);
  for (int k = 0; k < journeys; ++k) {
    const FLQ::int64 start = kT0 - 3600 + spacing_s * k + 70 * l;
    out.push_back({100 + k, false, 3, 1.0f, start, start + travelSeconds(l, k, 3)});
  }
  for (int v = 0; v < kVehiclesPerPattern; ++v) {
    for (FLQ::uint32 m : {1u, 2u}) {
      const FLQ::int64 start = kT0 - 1800 + 70 * l + v;
      out.push_back({v, true, m, m == 1 ? 0.9f : 0.6f, start, start + travelSeconds(l, v, m)});
    }
  }
  return out;
}

struct Position {
  int vehicle;
  double offset;
  FLQ::int64 time_s;
};

std::vector<Position> positions(int vehicles = kVehicles) {
  std::vector<Position> out;
  const double length = kStopSpacing * (kStops - 1);
  for (int r = 0; r < kRounds; ++r) {
    for (int v = 0; v < vehicles; ++v) {
      out.push_back({v, 1 + std::fmod(37.0 * v + 80.0 * r, length - 2), kT0 + 10 * r});
    }
  }
  return out;
}

// Links and stop entries the walk of a position weighs: every link from the one it is on to the
// last, each with all its records, and the entries of every stop reached but the last (the last
// stop's entries have no end time and are skipped unweighed).
long weighedAt(double offset, long per = kTimetableJourneys + 2 * kVehiclesPerPattern) {
  int links = 0;
  for (int s = 1; s < kStops; ++s) links += offset <= kStopSpacing * s ? 1 : 0;
  return links * per + (links - 1) * per;
}

struct Quiet {
  Quiet() {
    previous = FLQ::setLogHandler([](const FLQ::LogRecord&) {});
    FLQ::logger_max_level = FLQ::L_INFO;
    FLQ::logger_level = FLQ::L_INFO;
    FLQ::app_trace_level = FLQ::T_OFF;
    FLQ::setClock(&clock);
  }
  ~Quiet() {
    FLQ::setClock(nullptr);
    FLQ::setLogHandler(previous);
  }
  FLQ::ManualClock clock{FLQ::timestamp(kT0 + 100000, 0)};
  FLQ::LogHandler previous;
};

// Argument: records per link, at least 100.
void BM_Fusion(benchmark::State& state) {
  const long per_link = state.range(0);
  const int journeys = static_cast<int>(per_link) - 2 * kVehiclesPerPattern;
  const int patterns = per_link > 100 ? 10 : kPatterns;
  Quiet quiet;
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("bench", ".", shutdown);
  FLQ::OperatorContext context("etaFused::EtaFused", "etaFused::EtaFused",
                               {{"etaUpdateInterval", "0"},
                                {"topNConfidence", "0"},
                                {"clEtaTimeDecay", "600"},
                                {"clAvlTimeDecay", "600"},
                                {"clMismatchedVehicleJourneyPenalty", "0.5"},
                                {"clMismatchedJourneyPatternPenalty", "0.25"},
                                {"clMismatchedRouteShapePenalty", "0.8"}},
                               4, 1, pe);
  etaFused::EtaFused fusion(context);
  Counter forecasts;
  fusion.connectOutput(0, forecasts);
  std::vector<std::vector<Rec>> links;
  for (int l = 0; l + 1 < kStops; ++l) links.push_back(linkRecords(l, journeys));
  for (int p = 0; p < patterns; ++p) {
    lumo::JourneyStopShape stops;
    stops.journeyPatternRef = patternRef(p);
    stops.journeyShapeInJourneyPattern_ID = p + 1;
    stops.shapeVersionTime = 1;
    for (int s = 0; s < kStops; ++s) {
      lumo::StopOnShape stop;
      stop.stopRef = stopRef(p, s);
      stop.offset = kStopSpacing * s;
      stops.location.push_back(stop);
    }
    fusion.deliver(stops, 0);
    for (int l = 0; l + 1 < kStops; ++l) {
      for (const Rec& r : links[l]) {
        lumo::EtaRecord e;
        e.datedVehicleJourneyRef = "J-" + std::to_string(p) + "-" + std::to_string(r.journey);
        e.journeyPatternRef = patternRef(p);
        e.journeyShapeInJourneyPattern_ID = r.shaped ? p + 1 : -1;
        e.shapeVersionTime = r.shaped ? 1 : 0;
        e.methodId = r.method;
        e.beginStop = stopRef(p, l);
        e.endStop = stopRef(p, l + 1);
        e.beginTime = FLQ::timestamp(r.begin_s, 0);
        e.endTime = FLQ::timestamp(r.end_s, 0);
        e.expire = 86400;
        e.confidence = r.confidence;
        fusion.deliver(e, 1);
      }
    }
  }
  std::vector<siriHandler::BusPositionRecord> feed;
  long weighed_per_cycle = 0;
  for (const Position& q : positions(kVehiclesPerPattern * patterns)) {
    const int p = q.vehicle % patterns;
    siriHandler::BusPositionRecord b;
    b.vehicle = "bus-" + std::to_string(q.vehicle);
    b.journeyPatternRef = patternRef(p);
    b.datedVehicleJourneyRef =
        "J-" + std::to_string(p) + "-" + std::to_string(q.vehicle / patterns);
    b.dataFrameRef = "2024-05-01";
    b.journeyShapeInJourneyPattern_ID = p + 1;
    b.shapeVersionTime = 1;
    b.onRoute = true;
    b.offset = q.offset;
    b.time = FLQ::timestamp(q.time_s, 0);
    feed.push_back(b);
    weighed_per_cycle += weighedAt(q.offset, per_link);
  }
  std::size_t next = 0;
  long weighed = 0;
  for (auto _ : state) {
    fusion.deliver(feed[next], 2);
    weighed += weighedAt(feed[next].offset, per_link);
    if (++next == feed.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["recordsWeighed/s"] =
      benchmark::Counter(static_cast<double>(weighed), benchmark::Counter::kIsRate);
  state.counters["recordsPerPosition"] =
      static_cast<double>(weighed_per_cycle) / static_cast<double>(feed.size());
  state.counters["forecasts"] = static_cast<double>(forecasts.records);
}

// The same sums over the same records in flat arrays: per link its records, per stop its entries'
// dwell times, with the operator's weight formula and its advance of the arrival time.
void BM_PlainLoop(benchmark::State& state) {
  struct Flat {
    float confidence;
    int journey;
    bool shaped;
    FLQ::int64 end_s;
    double travel_s;
  };
  // Per pattern, as the operator holds them: the arrays of its links and of its stops.
  std::vector<std::vector<std::vector<Flat>>> link_arrays(kPatterns),
      stop_arrays(kPatterns, std::vector<std::vector<Flat>>(kStops));
  for (int p = 0; p < kPatterns; ++p) {
    for (int l = 0; l + 1 < kStops; ++l) {
      std::vector<Flat> a;
      for (const Rec& r : linkRecords(l)) {
        a.push_back(
            {r.confidence, r.journey, r.shaped, r.end_s, static_cast<double>(r.end_s - r.begin_s)});
      }
      link_arrays[p].push_back(std::move(a));
    }
    // The entry of stop s: begin time of the link into s, end time of the link out of s.
    for (int s = 1; s + 1 < kStops; ++s) {
      const std::vector<Rec> in = linkRecords(s - 1), out = linkRecords(s);
      for (std::size_t i = 0; i < in.size(); ++i) {
        stop_arrays[p][s].push_back({out[i].confidence, out[i].journey, out[i].shaped, out[i].end_s,
                                     static_cast<double>(out[i].end_s - in[i].begin_s)});
      }
    }
  }
  const std::vector<Position> feed = positions();
  const double etaDecay = 600, avlDecay = 600, vjWeight = 0.5, spWeight = 0.8;
  FLQ::int64 newest = 0;
  std::size_t next = 0;
  long weighed = 0;
  for (auto _ : state) {
    const Position& q = feed[next];
    if (++next == feed.size()) next = 0;
    newest = std::max(newest, q.time_s);
    const int own = q.vehicle / kPatterns;
    const auto& links = link_arrays[q.vehicle % kPatterns];
    const auto& stops = stop_arrays[q.vehicle % kPatterns];
    const double share = std::sqrt(1.0);
    const double avl =
        1 / std::sqrt(std::abs(static_cast<double>(newest - q.time_s)) / avlDecay + 1);
    auto weigh = [&](const Flat& f) {
      const double fVj = f.journey == own ? 1 : vjWeight;
      const double fJp = f.shaped ? 1 : spWeight;
      const double eta =
          1 / std::sqrt(std::abs(static_cast<double>(newest - f.end_s)) / etaDecay + 1);
      return static_cast<double>(f.confidence) * share * fVj * fJp * eta * avl;
    };
    double t = 0, pos = q.offset, var = 0, conf_sum = 0;
    for (int l = 0; l + 1 < kStops; ++l) {
      const double o1 = kStopSpacing * l, o2 = kStopSpacing * (l + 1);
      if (pos > o2) continue;
      double W = 0, WT = 0, WT2 = 0;
      int m = 0;
      for (const Flat& f : links[l]) {
        const double w = weigh(f);
        ++m;
        W += w;
        WT += w * f.travel_s;
        WT2 += w * f.travel_s * f.travel_s;
      }
      weighed += m;
      const double avg = WT / W;
      t += avg * (o2 - pos) / (o2 - o1);
      var += WT2 / W - avg * avg;
      double Wd = 0, WdD = 0, WdD2 = 0;
      for (const Flat& f : stops[l + 1]) {
        const double w = weigh(f);
        Wd += w;
        WdD += w * f.travel_s;
        WdD2 += w * f.travel_s * f.travel_s;
      }
      weighed += static_cast<long>(stops[l + 1].size());
      if (Wd > 0) var += WdD2 / Wd - (WdD / Wd) * (WdD / Wd);
      conf_sum += W / m / std::sqrt(std::sqrt(std::max(var, 0.0)) / 60 + 1);
      pos = o2;
    }
    benchmark::DoNotOptimize(t);
    benchmark::DoNotOptimize(conf_sum);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["recordsWeighed/s"] =
      benchmark::Counter(static_cast<double>(weighed), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Fusion)->Arg(100)->Arg(5000)->Unit(benchmark::kMicrosecond)->MinTime(3);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-eta-fusion"), 0);
  lumobench::RunCapture capture;
  benchmark::RunSpecifiedBenchmarks(&capture);
  double records = 0;
  const std::vector<Position> feed = positions();
  for (const Position& q : feed) records += static_cast<double>(weighedAt(q.offset));
  const double per_position = records / static_cast<double>(feed.size());
  const double fusion_ns = capture.nsPerItem("BM_Fusion/100/min_time:3.000");
  const double wide_ns = capture.nsPerItem("BM_Fusion/5000/min_time:3.000");
  const double plain_ns = capture.nsPerItem("BM_PlainLoop/min_time:2.000");
  std::printf(
      "fusion: %.0f positions/s at 100 records per link (target 20000), %.0f at 5000 "
      "(target 2000)\n",
      1e9 / fusion_ns, 1e9 / wide_ns);
  std::printf(
      "records weighed per position: %.0f; per record: fusion %.2f ns, plain loop %.2f ns, "
      "%.2fx (target within 4x)\n",
      per_position, fusion_ns / per_position, plain_ns / per_position, fusion_ns / plain_ns);
  benchmark::Shutdown();
  return 0;
}
