// lumo while its clock file is given a time at the end of the range: past the last one accepted
// (9223372035.999, where adding any wait to the time in nanoseconds overflows int64), or the last
// one accepted. Positions go on being stored, a refused time is logged once with the path, the
// waits on the runtime clock keep waiting (a beacon's period: a bounded number of records, not a
// flood), and SIGTERM ends lumo with every accepted position stored.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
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

// The vehicle feed into the database, its conversion reading the clock for every position, and a
// beacon writing a record every 60 s of the runtime clock into ticks.csv.
std::string description(int port) {
  return R"(
name: clock-range
dataDirectory: data
processingElements:
)" + lumotest::positionFeedElement(port) + R"(  - name: ticks
    libraries: [runtime-sample]
    operators:
      - name: tick
        kind: Beacon
        constants: {type: "tuple<int64 value,rstring label>", period: "60",
                    attr.value: IterationCount()}
      - {name: ticks, kind: FileSink, constants: {file: ticks.csv, flush: "1"}}
streams:
  - {from: tick, to: ticks}
)" + lumotest::positionFeedStreams();
}

// Replaces the clock file as a simulation does: a new file renamed over the old one.
void setClock(const fs::path& file, const std::string& text) {
  std::ofstream(file.string() + ".tmp") << text << "\n";
  fs::rename(file.string() + ".tmp", file);
}

// The end of a log for a failure's message: a flooded log runs to gigabytes.
std::string tail(const std::string& log) {
  return log.size() <= 4000 ? log : "..." + log.substr(log.size() - 4000);
}

TEST(ClockFileRange, ATimeAtTheEndOfTheRangeNeitherStopsTheFeedNorFloodsTheLog) {
  struct Case {
    const char* name;
    const char* time;  // written to the clock file while lumo runs
    std::string says;  // after "clock file PATH", once
  };
  const Case cases[] = {
      {"past the last time accepted", "9223372035.999", ": holds '9223372035.999'"},
      {"the last time accepted", "4102444799.999999999", ": the time jumped forward"},
  };
  ASSERT_FALSE(lumotest::simpleDelivery().empty());
  constexpr int kDeliveries = 5;  // of two positions each, before the time is written and after
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("lumo-clock-range");
    const fs::path clock = dir.path() / "clock";
    setClock(clock, std::to_string(k2100));
    const fs::path err = dir.path() / "stderr.txt";
    std::vector<int> ports;
    auto lumo = startListening(
        1, [&](const std::vector<int>& p) { return dir.write("app.yaml", description(p[0])); }, err,
        ports, {"--clock-file", clock.string()});
    ASSERT_NE(lumo, nullptr) << tail(readFile(err));
    const fs::path database = dir.path() / "data" / "lumo.sqlite";
    int copies = 0;  // sent so far, each recorded a millisecond after the one before
    auto send = [&] {
      for (int i = 0; i < kDeliveries; ++i) {
        ASSERT_TRUE(
            FLQ::testing::sendOverLoopback(ports[0], lumotest::simpleDelivery(copies++), 100));
      }
    };
    send();
    ASSERT_TRUE(within(30, [&] { return lumotest::storedPositions(database) == 2 * kDeliveries; }))
        << tail(readFile(err));

    setClock(clock, c.time);
    const std::string says = "clock file " + clock.string() + c.says;
    EXPECT_TRUE(within(10, [&] { return occurrences(readFile(err), says) == 1; }))
        << tail(readFile(err));
    send();
    EXPECT_TRUE(within(30, [&] { return lumotest::storedPositions(database) == 4 * kDeliveries; }))
        << lumotest::storedPositions(database) << " rows";
    // A waiter whose end overflowed would tick at every poll: give it the time to.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The right time back: the refused time was never taken, so the waits go on from it; after
    // the last time accepted the monotonic time holds there, and the waits with it.
    setClock(clock, std::to_string(k2100 + 60));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    const int status = lumo->terminateWithin(30);
    EXPECT_EQ(status, 0) << tail(readFile(err));
    EXPECT_EQ(lumotest::storedPositions(database), 4 * kDeliveries);
    const std::string log = readFile(err);
    EXPECT_EQ(occurrences(log, says), 1u) << tail(log);
    // The first record, then the jump to the time and the step back to 2026 end a wait each, at
    // most.
    const std::string ticks = readFile(dir.path() / "data" / "ticks.csv");
    EXPECT_GE(occurrences(ticks, "\n"), 1u);
    EXPECT_LE(occurrences(ticks, "\n"), 3u) << ticks.size() << " bytes of ticks:\n"
                                             << tail(ticks);
  }
}

}  // namespace
