// Waits measured on the runtime clock: with a simulation's clock file they end when the file's time
// has moved on, however little real time passed; shutdown still ends them at once.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/runtime/FileClock.h"
#include "platform/runtime/ProcessingElement.h"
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

TEST(RuntimeClockWaitOnSystemClock, SleepsRealTime) {
  ShutdownSignal signal;
  const auto start = steady_clock::now();
  EXPECT_FALSE(signal.waitOnRuntimeClock(0.05));
  EXPECT_GE(steady_clock::now() - start, milliseconds(50));
}

}  // namespace
}  // namespace FLQ
