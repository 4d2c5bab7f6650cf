// The STOMP frame reader against a peer that never ends its frame, the stream arriving in 16 KiB
// pieces (next() after each, as the sender reads):
//  - header: "RECEIPT\n" and then "a:b\n" lines without the blank line that would end them;
//  - body: a RECEIPT frame without content-length whose body never reaches its NUL.
// Each run feeds up to 1 MiB or 4 MiB and stops early when the reader refuses the stream (a
// protocol error); the `fed` column says how far it got. A reader that reads each octet once takes
// about four times as long for 4 MiB as for 1 MiB, and stops a header at its bound
// (kMaxHeaderBytes). The buffer's growth is part of the cost: where page faults are dear (a virtual
// machine), it is most of the body's.
//
// Usage: bench-stomp-frame [Google Benchmark flags, e.g. --benchmark_filter=Header]
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/BenchArguments.h"
#include "platform/messaging/StompFrame.h"

namespace {

using lumo::messaging::StompFrameReader;
using lumo::messaging::StompProtocolError;

constexpr std::size_t kPiece = std::size_t{16} << 10;

std::string repeated(const std::string& unit, std::size_t size) {
  std::string out;
  while (out.size() < size) out += unit;
  out.resize(size);
  return out;
}

// Feeds `first`, then `piece` until `total` octets; the octets fed when the reader refused them, or
// `total` when it never did (and never returned a frame).
std::size_t feedEndless(const std::string& first, const std::string& piece, std::size_t total) {
  StompFrameReader reader;
  std::size_t fed = 0;
  try {
    reader.feed(first);
    fed = first.size();
    if (reader.next()) return 0;
    while (fed < total) {
      reader.feed(piece);
      fed += piece.size();
      if (reader.next()) return 0;
    }
  } catch (const StompProtocolError&) {
  }
  return fed;
}

void run(benchmark::State& state, const std::string& first, const std::string& unit) {
  const auto total = static_cast<std::size_t>(state.range(0));
  const std::string piece = repeated(unit, kPiece);
  std::size_t fed = 0;
  for (auto _ : state) {
    fed = feedEndless(first, piece, total);
    benchmark::DoNotOptimize(fed);
  }
  state.counters["fed"] = static_cast<double>(fed);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fed));
}

void BM_EndlessHeader(benchmark::State& state) { run(state, "RECEIPT\n", "a:b\n"); }
void BM_EndlessBody(benchmark::State& state) { run(state, "RECEIPT\n\n", "body"); }

BENCHMARK(BM_EndlessHeader)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EndlessBody)->Arg(1 << 20)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  lumobench::BenchArguments(argc, argv, lumobench::googleBenchmarkUsage("bench-stomp-frame"), 0);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
