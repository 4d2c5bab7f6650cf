// Cost of the runtime itself, with the record types the system carries beside a small one:
//  - a fused hop: records through a chain of four fused operators, per hop; the pass-through
//  operator
//    of the main job (SiriSorted) on the real VehicleActivity, and a mapping Functor that builds a
//    new record per hop;
//  - a connection between processing elements: records/s from one producer thread through one
//    QueueConnection into a consumer, the drain of every batch inside the timing;
//  - a connection's wake-up: the time from a send to its delivery when records come one at a time,
//    a gap after the last delivery; no gap finds the delivery thread still looking for records, a
//    long one finds it asleep.
// Every benchmark runs ten times; the table shows the median, min and max of the ten, and the lines
// at the end give each measure's spread and its ratio to the small record.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/runtime/BenchRecords.h"
#include "operators/vehicle/siri-sorted/SiriSorted.h"
#include "platform/runtime/Connection.h"
#include "platform/runtime/Functor.h"

namespace {

using lumobench::Small;
using siriHandler::ProjectedActivityRow;
using siriHandler::VehicleActivity;

constexpr int kRuns = 10;
constexpr int kHops = 4;

// A mapping operator: builds its output record from the input, as the conversion operators do.
template <class T>
class MapStep : public FLQ::Functor<T, T> {
 public:
  using FLQ::Functor<T, T>::Functor;

 protected:
  bool assign(const T& in, T& out) override {
    out = in;
    return true;
  }
};

// Counts what arrives; reads one attribute so the record is used.
template <class T>
class Count : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& t) override {
    benchmark::DoNotOptimize(&t.as<T>());
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void receive(FLQ::Punctuation) override {}
  std::atomic<FLQ::int64> n{0};
};

template <class Op>
struct Chain {
  Chain() : pe("bench", ".", shutdown) {
    for (int i = 0; i < kHops; ++i) {
      contexts.push_back(std::make_unique<FLQ::OperatorContext>(
          "hop" + std::to_string(i), "hop", std::map<std::string, std::string>{}, 1, 1, pe));
      ops.push_back(std::make_unique<Op>(*contexts.back()));
      if (i > 0) ops[i - 1]->connectOutput(0, ops[i]->inputReceiver(0));
    }
  }
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe;
  std::vector<std::unique_ptr<FLQ::OperatorContext>> contexts;
  std::vector<std::unique_ptr<Op>> ops;
};

// Per-hop cost = (time of four fused hops) / 4, the sink being a plain counter.
template <class T, class Op>
void BM_FusedHop(benchmark::State& state) {
  Chain<Op> chain;
  Count<T> sink;
  chain.ops.back()->connectOutput(0, sink);
  const T rec = lumobench::sample<T>(1);
  for (auto _ : state) chain.ops.front()->deliver(rec, 0);
  if (sink.n != state.iterations()) state.SkipWithError("records lost");
  // Hops in units of 1e9, as a rate inverted: nanoseconds per hop.
  state.counters["ns_per_hop"] =
      benchmark::Counter(kHops * static_cast<double>(state.iterations()) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One iteration sends a batch and waits until the consumer has it, so a figure never counts
// records still waiting in the ring.
template <class T>
void BM_Connection(benchmark::State& state) {
  constexpr int kBatch = 1 << 16;
  Count<T> sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection connection(sink, in_flight);
  connection.start();
  std::vector<T> recs;
  for (int i = 0; i < 64; ++i) recs.push_back(lumobench::sample<T>(i));
  FLQ::int64 sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) connection.producerSide().receive(recs[i & 63]);
    sent += kBatch;
    while (sink.n.load(std::memory_order_acquire) != sent) std::this_thread::yield();
  }
  connection.stop();
  if (sink.n != sent) state.SkipWithError("records lost");
  state.SetItemsProcessed(sent);
}

// Notes when the record arrived.
class Stamp : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override {
    at_ns.store(nowNs(), std::memory_order_relaxed);
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void receive(FLQ::Punctuation) override {}
  static FLQ::int64 nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  std::atomic<FLQ::int64> at_ns{0};
  std::atomic<FLQ::int64> n{0};
};

// One record per iteration, sent state.range(0) microseconds after the previous one arrived; the
// producer busy-waits for both the gap and the delivery, so that neither timer slack nor its own
// wake-up enters the figure. Median and 99th percentile of the iterations' send-to-delivery times.
void BM_WakeUp(benchmark::State& state) {
  const FLQ::int64 gap_ns = state.range(0) * 1000;
  Stamp sink;
  FLQ::InFlightCounter in_flight;
  FLQ::QueueConnection connection(sink, in_flight);
  connection.start();
  const Small rec = lumobench::sample<Small>(1);
  std::vector<double> latency_ns;
  FLQ::int64 sent = 0;
  for (auto _ : state) {
    const FLQ::int64 due = sink.at_ns.load(std::memory_order_relaxed) + gap_ns;
    while (Stamp::nowNs() < due) {
    }
    const FLQ::int64 sent_at = Stamp::nowNs();
    connection.producerSide().receive(rec);
    ++sent;
    while (sink.n.load(std::memory_order_acquire) != sent) {
    }
    latency_ns.push_back(static_cast<double>(sink.at_ns.load(std::memory_order_relaxed) - sent_at));
    state.SetIterationTime(latency_ns.back() / 1e9);
  }
  connection.stop();
  std::sort(latency_ns.begin(), latency_ns.end());
  auto at = [&](double q) {
    return latency_ns[static_cast<std::size_t>(q * static_cast<double>(latency_ns.size() - 1))];
  };
  state.counters["wakeup_ns"] = at(0.5);
  state.counters["p99_ns"] = at(0.99);
}

double minOf(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maxOf(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

template <class B>
void tenRuns(B* b) {
  b->Repetitions(kRuns)
      ->ReportAggregatesOnly(true)
      ->ComputeStatistics("min", minOf)
      ->ComputeStatistics("max", maxOf);
}

void registerAll() {
  auto fused = [](const char* name, auto fn) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->MinTime(0.2);
    tenRuns(b);
  };
  fused("fused/small/map", BM_FusedHop<Small, MapStep<Small>>);
  fused("fused/vehicle/map", BM_FusedHop<VehicleActivity, MapStep<VehicleActivity>>);
  fused("fused/projected/map", BM_FusedHop<ProjectedActivityRow, MapStep<ProjectedActivityRow>>);
  fused("fused/vehicle/SiriSorted", BM_FusedHop<VehicleActivity, siriHandler::SiriSorted>);
  auto connection = [](const char* name, auto fn) {
    auto* b = benchmark::RegisterBenchmark(name, fn)->UseRealTime()->MinTime(0.3);
    tenRuns(b);
  };
  connection("connection/small", BM_Connection<Small>);
  connection("connection/vehicle", BM_Connection<VehicleActivity>);
  connection("connection/projected", BM_Connection<ProjectedActivityRow>);
  for (int gap_us : {0, 20, 100, 1000}) {
    // A fixed count: the timing is the latencies alone, so a minimum time would take thousands
    // of gaps of a millisecond.
    auto* b = benchmark::RegisterBenchmark("wakeup/gap_us", BM_WakeUp)
                  ->Arg(gap_us)
                  ->UseManualTime()
                  ->Iterations(1000);
    tenRuns(b);
  }
}

// Keeps the median, min and max of each benchmark's main measure for the closing lines.
class Summary : public benchmark::ConsoleReporter {
 public:
  struct Spread {
    double median = 0, min = 0, max = 0;
  };
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate) continue;
      const char* measure = r.counters.count("ns_per_hop")  ? "ns_per_hop"
                            : r.counters.count("wakeup_ns") ? "wakeup_ns"
                                                            : "items_per_second";
      auto it = r.counters.find(measure);
      if (it == r.counters.end()) continue;
      const std::string& args = r.run_name.args;
      Spread& s = spreads[r.run_name.function_name + (args.empty() ? "" : "/" + args)];
      if (r.aggregate_name == "median") s.median = it->second.value;
      if (r.aggregate_name == "min") s.min = it->second.value;
      if (r.aggregate_name == "max") s.max = it->second.value;
    }
  }
  std::map<std::string, Spread> spreads;
};

void printHop(const Summary& sum, const char* name, const char* what) {
  auto it = sum.spreads.find(name);
  auto small = sum.spreads.find("fused/small/map");
  if (it == sum.spreads.end() || small == sum.spreads.end()) return;
  const auto& s = it->second;
  std::printf("%-44s %6.1f ns per hop (min %.1f, max %.1f); / small record map: %.2fx\n", what,
              s.median, s.min, s.max, s.median / small->second.median);
}

void printConnection(const Summary& sum, const char* name, const char* what) {
  auto it = sum.spreads.find(name);
  auto small = sum.spreads.find("connection/small");
  if (it == sum.spreads.end() || small == sum.spreads.end()) return;
  const auto& s = it->second;
  std::printf("%-44s %5.2f M records/s (slowest %.2f, fastest %.2f); / small record: %.2fx\n", what,
              s.median / 1e6, s.min / 1e6, s.max / 1e6, s.median / small->second.median);
}

void printWakeUp(const Summary& sum, int gap_us) {
  auto it = sum.spreads.find("wakeup/gap_us/" + std::to_string(gap_us));
  if (it == sum.spreads.end()) return;
  const auto& s = it->second;
  std::printf(
      "connection wake-up, %4d us gap                %7.0f ns median (min %.0f, max %.0f)\n",
      gap_us, s.median, s.min, s.max);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-runtime"), 0);
  registerAll();
  Summary summary;
  benchmark::RunSpecifiedBenchmarks(&summary);
  std::printf("\nmedian of %d runs (min, max):\n", kRuns);
  printHop(summary, "fused/small/map", "fused hop, small record, mapping");
  printHop(summary, "fused/vehicle/map", "fused hop, VehicleActivity, mapping");
  printHop(summary, "fused/projected/map", "fused hop, ProjectedActivityRow, mapping");
  printHop(summary, "fused/vehicle/SiriSorted", "fused hop, VehicleActivity, SiriSorted");
  printConnection(summary, "connection/small", "connection, small record");
  printConnection(summary, "connection/vehicle", "connection, VehicleActivity");
  printConnection(summary, "connection/projected", "connection, ProjectedActivityRow");
  for (int gap_us : {0, 20, 100, 1000}) printWakeUp(summary, gap_us);
  benchmark::Shutdown();
  return 0;
}
