// A stop under load: four sources flood one stream into a slower processing element until the
// shutdown request. Every record a source handed on is delivered, the application stops, and the
// log says what was left to drain at the request and when the drain ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

using namespace FLQ;

// Records handed on by the sources (counted once submit returned) and records the consumer got.
std::atomic<long long> accepted{0};
std::atomic<long long> received{0};

// The consumer stops at its next record while the gate is closed, so that the test can leave a
// backlog of a known size in the connection at the shutdown request.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = true;
  void set(bool is_open) {
    {
      std::lock_guard lock(mutex);
      open = is_open;
    }
    cv.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex);
    cv.wait(lock, [this] { return open; });
  }
};
Gate gate;

class Flood : public Operator {
 public:
  explicit Flood(OperatorContext& c) : Operator(c) { createThreads(1); }
  void process(uint32) override {
    flqtest::Point p;
    while (!getShutdownRequested()) {
      submit(p, 0);
      ++accepted;
    }
  }
  using Operator::process;
};

// Fused behind the sources: the stream it submits on has four producer threads.
class Relay : public Operator {
 public:
  using Operator::Operator;
  void process(const Tuple& t, uint32) override { submit(t, 0); }
  using Operator::process;
};

class SlowCount : public Operator {
 public:
  using Operator::Operator;
  void process(const Tuple&, uint32) override {
    gate.pass();
    // Slower than the sources, so that they all wait for room, and a freed quarter of the ring
    // wakes several of them at once.
    if (++received % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(20));
  }
  using Operator::process;
};

const bool registered = [] {
  OperatorRegistry::instance().add("drain::Flood",
                                   [](OperatorContext& c) { return std::make_unique<Flood>(c); });
  OperatorRegistry::instance().add("drain::Relay",
                                   [](OperatorContext& c) { return std::make_unique<Relay>(c); });
  OperatorRegistry::instance().add(
      "drain::SlowCount", [](OperatorContext& c) { return std::make_unique<SlowCount>(c); });
  return true;
}();

AppDescription description() {
  auto op = [](const char* name, const char* kind) {
    OperatorDescription d;
    d.name = name;
    d.kind = kind;
    return d;
  };
  AppDescription d;
  d.processing_elements.push_back(
      {.name = "sources",
       .libraries = {},
       .operators = {op("flood1", "drain::Flood"), op("flood2", "drain::Flood"),
                     op("flood3", "drain::Flood"), op("flood4", "drain::Flood"),
                     op("relay", "drain::Relay")},
       .line = 1});
  d.processing_elements.push_back(
      {.name = "sink", .libraries = {}, .operators = {op("count", "drain::SlowCount")}, .line = 1});
  d.streams = {{.from = {"relay", 0}, .to = {"count", 0}, .line = 1}};
  for (const char* flood : {"flood1", "flood2", "flood3", "flood4"}) {
    d.streams.push_back({.from = {flood, 0}, .to = {"relay", 0}, .line = 1});
  }
  return d;
}

// Polls `done` for up to a minute, far longer than any of the waits below needs.
bool waitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(ShutdownDrain, EveryAcceptedRecordIsDeliveredAndTheStopSaysWhatItDrains) {
  constexpr long long kFlood = 200000;  // records through the contended stream before the stop
  // The ring is full then, but for the slots the blocked consumer took and not yet handed back
  // (a quarter of the ring at most).
  constexpr long long kBacklog = QueueConnection::kDefaultSlots / 2;
  std::mutex log_mutex;
  std::vector<std::string> lines;
  LogHandler previous = setLogHandler([&](const LogRecord& r) {
    if (r.aspect.find("flq_shutdown") == std::string::npos) return;
    std::lock_guard lock(log_mutex);
    lines.push_back(r.text);
  });
  Application app(description());
  std::future<bool> run = std::async(std::launch::async, [&app] { return app.run(); });

  EXPECT_TRUE(waitUntil([] { return received >= kFlood; }));
  gate.set(false);
  EXPECT_TRUE(waitUntil([] { return accepted - received >= kBacklog; }));
  app.requestShutdown();
  EXPECT_TRUE(waitUntil([&] {
    std::lock_guard lock(log_mutex);
    return !lines.empty();
  })) << "nothing said at the shutdown request";
  gate.set(true);

  // A lost record leaves the stop waiting for it for ever; that run cannot be joined.
  if (run.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    ADD_FAILURE() << "the application did not stop within 60 s of the shutdown request, "
                  << received << " of " << accepted << " records delivered";
    std::fflush(stdout);
    std::_Exit(1);
  }
  EXPECT_TRUE(run.get());
  setLogHandler(previous);
  EXPECT_EQ(received.load(), accepted.load());

  ASSERT_GE(lines.size(), 2u);
  std::smatch m;
  ASSERT_TRUE(
      std::regex_search(lines.front(), m, std::regex("^shutting down: (\\d+) records wait")))
      << lines.front();
  EXPECT_GE(std::stoll(m[1]), kBacklog);
  EXPECT_TRUE(std::regex_search(lines.back(), std::regex("^shutting down: drained in [0-9.]+ s$")))
      << lines.back();
}

}  // namespace
