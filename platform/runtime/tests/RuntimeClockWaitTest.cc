// Waits measured on the runtime clock: with a simulation's clock file they end when the file's time
// has moved on, however little real time passed; shutdown still ends them at once. A wait whose end
// lies past the clock's range (a clock near int64's end, an interval of centuries) lasts until
// shutdown rather than ending at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

#include "platform/runtime/FileClock.h"
#include "platform/runtime/ProcessingElement.h"
#include "platform/runtime/ShutdownGrace.h"
#include "platform/runtime/tests/FileTestSupport.h"

namespace FLQ {
namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

class RuntimeClockWait : public ::testing::Test {
 protected:
  RuntimeClockWait() : path_(dir_.file("clock")), clock_(path_) {
    write("1797206400");
    clock_.waitUntilReadable(milliseconds(1000));
    setClock(&clock_);
  }
  ~RuntimeClockWait() override {
    join();
    setClock(nullptr);
  }

  void write(const std::string& text) {
    std::ofstream(path_ + ".tmp") << text << "\n";
    std::filesystem::rename(path_ + ".tmp", path_);
  }
  // Starts a wait of `seconds` on the runtime clock in its own thread.
  void startWait(double seconds) {
    waiter_ = std::thread([this, seconds] {
      result_ = signal_.waitOnRuntimeClock(seconds);
      done_ = true;
    });
  }
  bool doneWithin(milliseconds limit) {
    const auto until = steady_clock::now() + limit;
    while (!done_ && steady_clock::now() < until) std::this_thread::sleep_for(milliseconds(1));
    return done_;
  }
  // Ends a wait that is still running (a failed expectation) rather than hang on it.
  void join() {
    if (!done_) signal_.request();
    if (waiter_.joinable()) waiter_.join();
  }

  flqtest::ScratchFolder dir_;
  std::string path_;
  FileClock clock_;
  ShutdownSignal signal_;
  std::thread waiter_;
  std::atomic<bool> done_{false};
  std::atomic<bool> result_{false};
};

TEST_F(RuntimeClockWait, AnHourEndsWhenTheFileHasMovedOnAnHour) {
  startWait(3600);
  EXPECT_FALSE(doneWithin(milliseconds(100)));
  write("1797209999.5");
  EXPECT_FALSE(doneWithin(milliseconds(100)));
  write("1797210000");
  EXPECT_TRUE(doneWithin(milliseconds(2000)));
  join();
  EXPECT_FALSE(result_);
}

TEST_F(RuntimeClockWait, ShutdownEndsAWaitOnAStandingClock) {
  startWait(3600);
  EXPECT_FALSE(doneWithin(milliseconds(50)));
  signal_.request();
  EXPECT_TRUE(doneWithin(milliseconds(2000)));
  join();
  EXPECT_TRUE(result_);
}

// A test clock that moves `step_nanos` at each reading of its monotonic time, up to int64's end,
// and requests shutdown at its `shutdown_at`th reading (0: never). The readings are the wait's
// polls: counting them tells a wait that ended at once from one that waited.
class SteppingClock : public Clock {
 public:
  SteppingClock(int64 start_nanos, int64 step_nanos, int shutdown_at, ShutdownSignal& signal)
      : nanos_(start_nanos), step_nanos_(step_nanos), shutdown_at_(shutdown_at), signal_(signal) {}
  timestamp now() const override {
    return timestamp(nanos_ / 1000000000, static_cast<uint32>(nanos_ % 1000000000));
  }
  int64 monotonicNanos() const override {
    if (++reads_ == shutdown_at_) signal_.request();
    const int64 nanos = nanos_;
    nanos_ = nanos_ > kEnd - step_nanos_ ? kEnd : nanos_ + step_nanos_;
    return nanos;
  }
  int reads() const { return reads_; }

  static constexpr int64 kEnd = std::numeric_limits<int64>::max();

 private:
  mutable int64 nanos_;
  const int64 step_nanos_;
  const int shutdown_at_;
  ShutdownSignal& signal_;
  mutable int reads_ = 0;
};

TEST(RuntimeClockWaitNearTheEnd, AWaitEndsAfterItsIntervalOrAtShutdownNeverAtOnce) {
  constexpr int64 kSecond = 1000000000;
  struct Case {
    const char* name;
    int64 start_nanos;
    int64 step_nanos;  // per reading
    double wait_s;
    int shutdown_at;  // reading; 0: never
    bool shutdown;    // what the wait returns
    int min_reads;    // readings at least, before it returned
  };
  const Case cases[] = {
      // 9223372035.999 s: the wait's end lies past int64 nanoseconds.
      {"a clock standing near int64's end", 9223372035999000000, 0, 300, 20, true, 20},
      {"a clock moving near int64's end, the end past it", 9223372035999000000, kSecond, 300, 20,
       true, 20},
      {"an interval that ends just before int64's end", SteppingClock::kEnd - 305 * kSecond,
       10 * kSecond, 300, 0, false, 31},
      {"an interval of 1e30 s", 1797206400 * kSecond, 3600 * kSecond, 1e30, 20, true, 20},
      {"an endless interval", 1797206400 * kSecond, 3600 * kSecond,
       std::numeric_limits<double>::infinity(), 20, true, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShutdownSignal signal;
    SteppingClock clock(c.start_nanos, c.step_nanos, c.shutdown_at, signal);
    setClock(&clock);
    const bool shutdown = signal.waitOnRuntimeClock(c.wait_s);
    setClock(nullptr);
    EXPECT_EQ(shutdown, c.shutdown);
    EXPECT_GE(clock.reads(), c.min_reads);
  }
}

// On the system clock a wait too long for the steady clock's nanoseconds lasts until shutdown.
TEST(RuntimeClockWaitOnSystemClock, AWaitPastTheClocksRangeLastsUntilShutdown) {
  using Wait = std::function<bool(ShutdownSignal&)>;
  struct Case {
    const char* name;
    Wait wait;
  };
  const Case cases[] = {
      {"waitFor the longest duration",
       [](ShutdownSignal& s) { return s.waitFor(std::chrono::nanoseconds::max()); }},
      {"waitOnRuntimeClock 1e30 s", [](ShutdownSignal& s) { return s.waitOnRuntimeClock(1e30); }},
      {"waitOnRuntimeClock endless",
       [](ShutdownSignal& s) {
         return s.waitOnRuntimeClock(std::numeric_limits<double>::infinity());
       }},
      {"blockUntilShutdownRequest 1e30 s",
       [](ShutdownSignal& s) {
         ProcessingElement pe("pe", ".", s);
         return pe.blockUntilShutdownRequest(1e30);
       }},
  };
  ShutdownSignal signal;
  std::vector<std::thread> waiters;
  std::atomic<bool> results[std::size(cases)];
  std::atomic<int> ended{0};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    results[i] = false;
    waiters.emplace_back([&, i] {
      results[i] = cases[i].wait(signal);
      ++ended;
    });
  }
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_EQ(ended, 0) << "a wait ended before shutdown";
  signal.request();
  for (std::thread& t : waiters) t.join();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(results[i]);
  }
}

// A shutdown grace of centuries (a runtime constant that nothing caps) is not over at once.
TEST(ShutdownGracePastTheClocksRange, IsNotOverAtOnce) {
  for (double grace_s : {1e30, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(grace_s);
    ShutdownSignal signal;
    ProcessingElement pe("pe", ".", signal);
    ShutdownGrace grace(pe, grace_s);
    signal.request();
    EXPECT_FALSE(grace.over());
    EXPECT_GT(grace.secondsLeft(), 1e9);
  }
}

// The grace counts from the request, not from when its holder first looks: a writer that was
// inside a database wait when the request came has only what is left of it.
TEST(ShutdownGraceFromTheRequest, IsOverOnceTheGraceHasPassedSinceTheRequest) {
  ShutdownSignal signal;
  ProcessingElement pe("pe", ".", signal);
  ShutdownGrace grace(pe, 0.2);
  EXPECT_FALSE(grace.over());
  signal.request();
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_TRUE(grace.over());
}

TEST(RuntimeClockWaitOnSystemClock, SleepsRealTime) {
  ShutdownSignal signal;
  const auto start = steady_clock::now();
  EXPECT_FALSE(signal.waitOnRuntimeClock(0.05));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

}  // namespace
}  // namespace FLQ
