// Receiving speed: 64 MiB sent in one connection over loopback, read by the TCP source into 64 KiB
// blocks (the block size of the main job) and handed to a receiver that reads each block once,
// against a bare recv loop into one reused 64 KiB buffer on the same bytes.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/testing/Loopback.h"
#include "platform/runtime/toolkit/TCPSource.h"

namespace {

// 64u << 20 is 67,108,864 bytes, exactly 1024 blocks of kBlockSize (65,536), so the payload splits
// into whole blocks.
constexpr std::size_t kBytes = 64u << 20;
constexpr std::size_t kBlockSize = 64 * 1024;

// Built once on first use as a function-local static and shared by both benchmarks. Byte i is 'a'
// + i % 26, so index 27 holds 'b'.
const std::string& payload() {
  static const std::string kPayload = [] {
    std::string s;
    s.reserve(kBytes);
    while (s.size() < kBytes) s += static_cast<char>('a' + s.size() % 26);
    return s;
  }();
  return kPayload;
}

// Reads every byte of a block once, as a parser would.
std::uint64_t touch(const FLQ::uint8* data, std::size_t size) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < size; ++i) sum += data[i];
  return sum;
}

// Baseline. Each iteration starts a reader thread that accepts one connection and recvs until the
// peer closes (0) or an error (-1). Meanwhile this thread sends the whole payload over loopback.
void BM_RawRecv(benchmark::State& state) {
  const std::string& bytes = payload();
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is 0, so bind lets the kernel pick one. getsockname then writes the chosen
  // port back into addr, and the send targets that port.
  socklen_t length = sizeof addr;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), length) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    state.SkipWithError("cannot listen on loopback");
    ::close(listener);
    return;
  }
  std::vector<FLQ::uint8> buffer(kBlockSize);
  std::uint64_t received = 0;
  for (auto _ : state) {
    // The thread captures buffer and received by reference. It is joined before the next iteration
    // starts, so only one thread touches them at a time.
    std::thread reader([&] {
      int fd = ::accept(listener, nullptr, nullptr);
      ssize_t got;
      while ((got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        benchmark::DoNotOptimize(touch(buffer.data(), static_cast<std::size_t>(got)));
        received += static_cast<std::uint64_t>(got);
      }
      ::close(fd);
    });
    if (!FLQ::testing::sendOverLoopback(ntohs(addr.sin_port), bytes)) {
      state.SkipWithError("send failed");
    }
    reader.join();
  }
  ::close(listener);
  // Every recv'd byte is summed. For example, 3 iterations must total 201,326,592 bytes, or the
  // run is marked failed instead of reporting a rate for bytes that never arrived.
  if (received != state.iterations() * kBytes) state.SkipWithError("bytes lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RawRecv)->Unit(benchmark::kMillisecond)->UseRealTime();

struct Block : FLQ::TupleBase<Block> {
  FLQ::blob data;
  FLQ_TUPLE(Block, "tuple<blob data>", data)
};

// Runs on the source's threads. markers is atomic because the benchmark thread polls it while
// those threads write it. received is read only after the threads are joined.
class BlockReader : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& tuple) override {
    const FLQ::blob& block = tuple.as<Block>().data;
    benchmark::DoNotOptimize(touch(block.getData(), block.getSize()));
    received += block.getSize();
  }
  void receive(FLQ::Punctuation punct) override {
    if (punct == FLQ::Punctuation::WindowMarker) markers.fetch_add(1);
  }
  std::uint64_t received = 0;
  std::atomic<std::int64_t> markers{0};
};

// One source serves every iteration. Each iteration opens one new connection, then spins until the
// WindowMarker count reaches the number of connections sent so far.
void BM_TcpSource(benchmark::State& state) {
  const std::string& bytes = payload();
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("bench", ".", shutdown);
  FLQ::OperatorContext context("src", "src", {}, 0, 1, pe);
  FLQ::TCPSourceOptions options;
  options.bindAddress = "127.0.0.1";
  options.blockSize = kBlockSize;
  options.maxConnectionBytes = 0;
  options.maxDecompressedBytes = 0;
  FLQ::TCPSource source(context, options, std::make_unique<Block>());
  BlockReader reader;
  source.connectOutput(0, reader);
  source.allPortsReady();
  std::vector<std::thread> threads = source.startThreads();
  const FLQ::uint32 port = source.listeningPort(5);
  std::int64_t connections = 0;
  for (auto _ : state) {
    if (!FLQ::testing::sendOverLoopback(port, bytes)) state.SkipWithError("send failed");
    ++connections;
    while (reader.markers.load() < connections) std::this_thread::yield();
  }
  // Threads are joined before reader.received is read, so the byte check sees every block the
  // source delivered.
  shutdown.request();
  for (std::thread& t : threads) t.join();
  if (reader.received != state.iterations() * kBytes) state.SkipWithError("bytes lost");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_TcpSource)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
