// lumo while a file it follows is swapped for a FIFO that nobody writes to: the clock file, which
// the conversion of positions reads, or a notification file between two processing elements.
// Positions go on being stored, one log line per follower names the path, and SIGTERM ends lumo
// with every accepted position stored.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "app/tests/LumoProcess.h"
#include "app/tests/PositionFeed.h"
#include "app/tests/SimpleDelivery.h"
#include "platform/runtime/testing/Loopback.h"

namespace {

using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
using lumotest::within;
namespace fs = std::filesystem;

constexpr long long k2100 = 1797282000;  // 2026-12-14T21:00Z

// The vehicle feed into the database, its conversion reading the clock for every position
// (maxRecordLeadSeconds, 300 by default); beside it a notification channel, a record a second of
// the clock written by FileSink into notify.csv and followed by a hot FileSource into copy.csv.
std::string description(int port) {
  return R"(
name: fifo
dataDirectory: data
metricsIntervalSeconds: 0
processingElements:
)" + lumotest::positionFeedElement(port) + R"(  - name: writer
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants: {type: "tuple<int64 value,rstring label>", period: "1",
                    attr.value: IterationCount()}
      - {name: notify, kind: FileSink, constants: {file: notify.csv, flush: "1"}}
  - name: reader
    libraries: [runtime-sample]
    operators:
      - name: follow
        kind: FileSource
        constants: {file: notify.csv, type: "tuple<int64 value,rstring label>", hotFile: "true"}
      - {name: copy, kind: FileSink, constants: {file: copy.csv, flush: "1"}}
streams:
)" + lumotest::positionFeedStreams() + R"(  - {from: beacon, to: notify}
  - {from: follow, to: copy}
)";
}

// A simulation's clock: a second more every 20 ms of real time, each written as a new file
// renamed over the old one, until stopped.
class Simulation {
 public:
  explicit Simulation(fs::path clock) : clock_(std::move(clock)) {
    write();
    thread_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write();
      }
    });
  }
  ~Simulation() { stop(); }
  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  void write() {
    std::ofstream(clock_.string() + ".tmp") << seconds_++ << "\n";
    fs::rename(clock_.string() + ".tmp", clock_);
  }
  const fs::path clock_;
  long long seconds_ = k2100;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The records copied through the channel: 0, 1, 2... in order, none lost or doubled; -1 otherwise.
long long copiedInOrder(const fs::path& copy) {
  std::istringstream in(readFile(copy));
  long long n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    if (line != std::to_string(n) + ",\"\"") return -1;
  }
  return n;
}

TEST(FollowedFileFifo, PositionsAreStoredAndSigtermEndsLumoWithNothingLost) {
  struct Case {
    const char* name;
    const char* swapped;  // under the scratch folder
    std::string says;     // after the path
    std::size_t lines;    // that say it: each follower once
  };
  const Case cases[] = {
      {"clock", "clock", ": is a FIFO, not a regular file", 1},
      {"notify", "data/notify.csv", " is a FIFO, not a regular file", 2},  // writer and reader
  };
  ASSERT_FALSE(lumotest::simpleDelivery().empty());
  constexpr int kDeliveries = 5;  // of two positions each, before the swap and again after it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir(std::string("lumo-fifo-") + c.name);
    const fs::path clock = dir.path() / "clock";
    Simulation simulation(clock);
    const fs::path err = dir.path() / "stderr.txt";
    std::vector<int> ports;
    auto lumo = startListening(
        1, [&](const std::vector<int>& p) { return dir.write("app.yaml", description(p[0])); }, err,
        ports, {"--clock-file", clock.string()});
    ASSERT_NE(lumo, nullptr) << readFile(err);
    const fs::path database = dir.path() / "data" / "lumo.sqlite";
    const fs::path copy = dir.path() / "data" / "copy.csv";
    int copies = 0;  // sent so far, each recorded a millisecond after the one before
    auto send = [&] {
      for (int i = 0; i < kDeliveries; ++i) {
        ASSERT_TRUE(
            FLQ::testing::sendOverLoopback(ports[0], lumotest::simpleDelivery(copies++), 100));
      }
    };
    send();
    ASSERT_TRUE(within(30, [&] {
      return lumotest::storedPositions(database) == 2 * kDeliveries && copiedInOrder(copy) >= 3;
    })) << readFile(err);

    // Where a simulation writes its clock, it stops doing so when that is no longer a file.
    if (c.swapped == std::string("clock")) simulation.stop();
    const fs::path swapped = dir.path() / c.swapped;
    const fs::path fifo = dir.path() / "swap.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    fs::rename(fifo, swapped);
    const long long copied_at_swap = copiedInOrder(copy);
    send();
    EXPECT_TRUE(within(30, [&] { return lumotest::storedPositions(database) == 4 * kDeliveries; }))
        << lumotest::storedPositions(database) << " rows\n"
        << readFile(err);
    const std::string says = swapped.string() + c.says;
    EXPECT_TRUE(within(10, [&] { return occurrences(readFile(err), says) == c.lines; })) << readFile(err);
    if (c.swapped != std::string("clock")) {
      // The channel goes on in the file both ends have.
      EXPECT_TRUE(within(10, [&] { return copiedInOrder(copy) >= copied_at_swap + 3; }))
          << readFile(err);
    }

    const auto asked = std::chrono::steady_clock::now();
    const int status = lumo->terminateWithin(30);
    EXPECT_EQ(status, 0)
        << "SIGTERM, then "
        << std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count() << " s\n"
        << readFile(err);
    EXPECT_EQ(lumotest::storedPositions(database), 4 * kDeliveries) << readFile(err);
    EXPECT_GE(copiedInOrder(copy), copied_at_swap);
    EXPECT_EQ(occurrences(readFile(err), says), c.lines) << readFile(err);
  }
}

}  // namespace
