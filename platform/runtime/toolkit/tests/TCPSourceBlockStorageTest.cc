// The TCP source reads every block of a connection into the storage of the one before: a connection
// of many blocks allocates (and zero-fills) a block's worth of memory about once, not once per
// block.
//
// This program replaces the global operator new to count the allocations of at least a block; it
// is a test program of its own so that the count sees nothing else.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "platform/runtime/toolkit/TCPSource.h"

namespace {

constexpr std::size_t kBlockSize = 1 << 20;
constexpr std::size_t kBlocks = 24;

std::atomic<std::size_t> large_allocations{0};

void* allocate(std::size_t size) {
  if (size >= kBlockSize) large_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Block : FLQ::TupleBase<Block> {
  FLQ::blob data;
  FLQ_TUPLE(Block, "tuple<blob data>", data)
};

// Checks each block against the bytes sent without copying it, and counts the window markers.
class Checker : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple& tuple) override {
    const FLQ::blob& block = tuple.as<Block>().data;
    for (std::size_t i = 0; i < block.getSize(); ++i) {
      if (block.getData()[i] != byteAt(received_ + i)) wrong_bytes_ = true;
    }
    received_ += block.getSize();
    ++blocks_;
  }
  // Each connection is compared from the start of the pattern.
  void receive(FLQ::Punctuation punct) override {
    if (punct != FLQ::Punctuation::WindowMarker) return;
    received_ = 0;
    markers_.fetch_add(1);
  }
  static FLQ::uint8 byteAt(std::size_t i) { return static_cast<FLQ::uint8>(i * 7 + i / 251); }

  std::atomic<int> markers_{0};
  std::size_t received_ = 0;
  std::size_t blocks_ = 0;
  bool wrong_bytes_ = false;
};

void sendAll(FLQ::uint32 port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<FLQ::uint16>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  for (std::size_t at = 0; at < bytes.size();) {
    ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
    ASSERT_GT(sent, 0);
    at += static_cast<std::size_t>(sent);
  }
  ::close(fd);
}

TEST(TCPSourceBlockStorage, ManyBlocksOfAConnectionShareOneAllocation) {
  FLQ::ShutdownSignal shutdown;
  FLQ::ProcessingElement pe("pe", ".", shutdown);
  FLQ::OperatorContext context("src", "src", {}, 0, 1, pe);
  FLQ::TCPSourceOptions options;
  options.bindAddress = "127.0.0.1";
  options.blockSize = kBlockSize;
  FLQ::TCPSource source(context, options, std::make_unique<Block>());
  Checker checker;
  source.connectOutput(0, checker);
  source.allPortsReady();
  std::vector<std::thread> threads = source.startThreads();
  const FLQ::uint32 port = source.listeningPort(5);
  ASSERT_NE(port, 0u);

  // Two connections: the storage is kept across the end of a connection as well.
  std::string bytes(kBlocks * kBlockSize + 100, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(Checker::byteAt(i));
  const std::size_t before = large_allocations.load();
  for (int connection = 1; connection <= 2; ++connection) {
    sendAll(port, bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (checker.markers_.load() < connection && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(checker.markers_.load(), connection);
  }
  const std::size_t allocations = large_allocations.load() - before;
  shutdown.request();
  for (std::thread& t : threads) t.join();

  EXPECT_EQ(checker.blocks_, 2 * (kBlocks + 1));
  EXPECT_FALSE(checker.wrong_bytes_);
  EXPECT_LE(allocations, 2u) << "allocations of a block or more for " << checker.blocks_
                             << " blocks";
}

}  // namespace
