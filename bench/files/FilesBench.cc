// Notification files, one million PTTShapeAssignment records in one run:
//  - writer: lines/s through FileSink (flush 0, so lines leave in 4 KiB writes) against fwrite of
//    the same preformatted lines, one call per line;
//  - reader: lines/s read and parsed by a hot FileSource (to a counting consumer) against a plain
//    std::getline loop over the same file;
//  - delay from a writer's flush (FileSink with flush 1) to the reader's submit, records 1 ms
//  apart.
// Targets: writer >= 1/2 of fwrite; reader >= 1/4 of getline and >= 2 million lines/s; delay
// median < 2 ms, worst < 50 ms. Each throughput measure runs five times and the best run is
// printed, as other work on the machine only ever slows a run down.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "platform/runtime/CsvLine.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/toolkit/FileSink.h"
#include "platform/runtime/toolkit/FileSource.h"
#include "records/ShapeConstructionRecords.h"

namespace {

using Clock = std::chrono::steady_clock;
using com::orvik::qrl::pendar::lumo::main::PTTShapeAssignment;

constexpr int kRecords = 1000000;
constexpr int kDelaySamples = 2000;
constexpr int kRuns = 5;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

PTTShapeAssignment record(int i) {
  PTTShapeAssignment a;
  a.journeyShapeRef = 100000 + i;
  a.datedVehicleJourneyRef = "DVJ:" + std::to_string(i);
  a.date = "2024-05-01";
  a.journeyPatternRef = "JP:" + std::to_string(i % 5000);
  a.journeyShapeInJourneyPattern_ID = 7000000 + i % 5000;
  return a;
}

// One operator on a processing element of its own, its output counted.
struct Harness : FLQ::StreamReceiver {
  Harness(const std::string& kind, std::map<std::string, std::string> constants, FLQ::uint32 in,
          FLQ::uint32 out)
      : pe("bench", "/", shutdown),
        context("op", kind, std::move(constants), in, out, pe),
        op((*FLQ::OperatorRegistry::instance().find(kind))(context)) {
    if (out) op->connectOutput(0, *this);
  }
  void receive(const FLQ::Tuple& t) override {
    if (stamps) (*stamps)[t.as<PTTShapeAssignment>().journeyShapeRef] = Clock::now();
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
  void receive(FLQ::Punctuation) override {}
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe;
  FLQ::OperatorContext context;
  std::unique_ptr<FLQ::Operator> op;
  std::atomic<FLQ::int64> count{0};
  std::vector<Clock::time_point>* stamps = nullptr;
};

double best(const std::vector<double>& rates) {
  return *std::max_element(rates.begin(), rates.end());
}

}  // namespace

int main(int argc, char** argv) {
  lumobench::BenchArguments(argc, argv, "usage: bench-files", 0);
  std::string dir =
      (std::filesystem::temp_directory_path() / ("lumo-bench-files-" + std::to_string(::getpid())))
          .string();
  std::filesystem::create_directories(dir);
  const std::string path = dir + "/assignments.csv";
  std::vector<PTTShapeAssignment> records;
  std::vector<std::string> lines;
  for (int i = 0; i < kRecords; ++i) {
    records.push_back(record(i));
    lines.push_back(FLQ::toCsvLine(records.back()) + "\n");
  }

  std::vector<double> sink_rates, fwrite_rates, source_rates, getline_rates;
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    std::FILE* f = std::fopen(path.c_str(), "w");
    for (const std::string& l : lines) std::fwrite(l.data(), 1, l.size(), f);
    std::fclose(f);
    fwrite_rates.push_back(kRecords / secondsSince(start));

    start = Clock::now();
    {
      Harness w("FileSink", {{"file", path}, {"flush", "0"}}, 1, 0);
      for (const auto& r : records) w.op->deliver(r, 0);
      w.op->prepareToShutdown();
    }
    sink_rates.push_back(kRecords / secondsSince(start));

    start = Clock::now();
    {
      std::ifstream in(path);
      std::string line;
      long n = 0;
      while (std::getline(in, line)) ++n;
      if (n != kRecords) std::fprintf(stderr, "getline saw %ld lines\n", n);
    }
    getline_rates.push_back(kRecords / secondsSince(start));

    start = Clock::now();
    {
      Harness r("FileSource",
                {{"file", path},
                 {"type", PTTShapeAssignment::descriptor().getTypeString()},
                 {"hotFile", "true"}},
                0, 1);
      r.op->allPortsReady();
      std::vector<std::thread> threads = r.op->startThreads();
      while (r.count.load(std::memory_order_acquire) < kRecords) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      source_rates.push_back(kRecords / secondsSince(start));
      r.shutdown.request();
      for (auto& t : threads) t.join();
    }
  }

  // Delay: the writer flushes each record as it takes it; the reader stamps its arrival.
  std::vector<Clock::time_point> sent(kDelaySamples), seen(kDelaySamples);
  const std::string channel = dir + "/channel.csv";
  {
    Harness w("FileSink", {{"file", channel}, {"flush", "1"}}, 1, 0);
    Harness r("FileSource",
              {{"file", channel},
               {"type", PTTShapeAssignment::descriptor().getTypeString()},
               {"hotFile", "true"}},
              0, 1);
    r.stamps = &seen;
    r.op->allPortsReady();
    std::vector<std::thread> threads = r.op->startThreads();
    for (int i = 0; i < kDelaySamples; ++i) {
      PTTShapeAssignment a = record(i);
      a.journeyShapeRef = i;
      sent[i] = Clock::now();
      w.op->deliver(a, 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    while (r.count.load(std::memory_order_acquire) < kDelaySamples) std::this_thread::yield();
    r.shutdown.request();
    for (auto& t : threads) t.join();
  }
  std::vector<double> delays_ms;
  for (int i = 0; i < kDelaySamples; ++i) {
    delays_ms.push_back(std::chrono::duration<double, std::milli>(seen[i] - sent[i]).count());
  }
  std::filesystem::remove_all(dir);

  double sink = best(sink_rates), fw = best(fwrite_rates);
  double source = best(source_rates), gl = best(getline_rates);
  std::printf(
      "records per run            %d PTTShapeAssignment lines (%zu bytes each on average)\n",
      kRecords, [&] {
        std::size_t b = 0;
        for (const auto& l : lines) b += l.size();
        return b / lines.size();
      }());
  std::printf("FileSink write             %10.0f lines/s\n", sink);
  std::printf(
      "fwrite preformatted        %10.0f lines/s   FileSink/fwrite = %.2f (target >= 0.50)\n", fw,
      sink / fw);
  std::printf("hot FileSource read+parse  %10.0f lines/s   (target >= 2000000)\n", source);
  std::printf(
      "std::getline loop          %10.0f lines/s   FileSource/getline = %.2f (target >= 0.25)\n",
      gl, source / gl);
  std::sort(delays_ms.begin(), delays_ms.end());
  std::printf(
      "flush-to-submit delay      median %.3f ms, p99 %.3f ms, worst %.3f ms over %d records "
      "(targets < 2 ms, < 50 ms)\n",
      delays_ms[delays_ms.size() / 2], delays_ms[delays_ms.size() * 99 / 100], delays_ms.back(),
      kDelaySamples);
  return 0;
}
