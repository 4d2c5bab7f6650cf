// The clock file: its format, the time a reader sees while a writer replaces it, the monotonic
// counter across a file that goes back, and what a missing, garbled or non-regular file reports.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "platform/runtime/FileClock.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/tests/FileTestSupport.h"

namespace FLQ {
namespace {

constexpr int64 kNanos = 1000000000;

// Replaces `path` the way a simulation does: a whole new file renamed over the old one.
void writeClock(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  std::filesystem::rename(path + ".tmp", path);
}

TEST(FileClock, ParsesSecondsWithAnOptionalFraction) {
  struct Case {
    const char* text;
    std::optional<int64> nanos;
  };
  const Case cases[] = {
      {"1797206400", 1797206400 * kNanos},
      {"1797206400.250\n", 1797206400 * kNanos + 250000000},
      {"  1797206400.000000001\r\n", 1797206400 * kNanos + 1},
      {"1797206400.1234567899", 1797206400 * kNanos + 123456789},  // past nanoseconds: dropped
      {"0", 0},
      {"4102444799.999999999", 4102444799 * kNanos + 999999999},  // the last time accepted
      {"", std::nullopt},
      {"\n", std::nullopt},
      {"abc", std::nullopt},
      {"-1797206400", std::nullopt},
      {"+1797206400", std::nullopt},
      {"1797206400.", std::nullopt},
      {".5", std::nullopt},
      {"1.797e9", std::nullopt},
      {"1797206400,250", std::nullopt},
      {"1797206400 1797206401", std::nullopt},
      {"1797206400\n1797206401\n", std::nullopt},
      {"4102444800", std::nullopt},      // 2100-01-01: past the range
      {"9223372035.999", std::nullopt},  // 2262: adding any wait to it overflows
      {"9223372036", std::nullopt},      // its nanoseconds overflow
      {"99999999999999999999999", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FileClock::parse(c.text), c.nanos);
  }
}

TEST(FileClock, FollowsTheFileAndItsMonotonicCounterNeverGoesBack) {
  flqtest::ScratchFolder dir;
  const std::string path = dir.file("clock");
  writeClock(path, "1797206400.250\n");
  FileClock clock(path, std::chrono::milliseconds(0));  // no cache: every call reads
  EXPECT_EQ(clock.now(), timestamp(1797206400, 250000000));
  EXPECT_EQ(clock.monotonicNanos(), 1797206400 * kNanos + 250000000);

  writeClock(path, "1797210000\n");
  EXPECT_EQ(clock.now(), timestamp(1797210000, 0));
  EXPECT_EQ(clock.monotonicNanos(), 1797210000 * kNanos);

  // A simulation restarted an hour earlier: the wall clock says so, the counter holds.
  writeClock(path, "1797206400\n");
  EXPECT_EQ(clock.now(), timestamp(1797206400, 0));
  EXPECT_EQ(clock.monotonicNanos(), 1797210000 * kNanos);
  writeClock(path, "1797210001\n");
  EXPECT_EQ(clock.monotonicNanos(), 1797210001 * kNanos);
}

// The real time behind the refresh starts at the steady clock's zero, as on a machine just booted:
// the first call reads the file all the same.
TEST(FileClock, AReadIsReusedForTheRefreshTime) {
  flqtest::ScratchFolder dir;
  const std::string path = dir.file("clock");
  writeClock(path, "100\n");
  std::chrono::steady_clock::time_point real{};
  FileClock clock(path, std::chrono::hours(1), [&real] { return real; });
  EXPECT_EQ(clock.now().getSeconds(), 100);
  writeClock(path, "200\n");
  real += std::chrono::minutes(59);
  EXPECT_EQ(clock.now().getSeconds(), 100);
  EXPECT_EQ(clock.monotonicNanos(), 100 * kNanos);
  real += std::chrono::minutes(1);
  EXPECT_EQ(clock.now().getSeconds(), 200);
}

// A simulation's time that jumps a day ahead and back stalls the monotonic time for that day; each
// step back and each jump of more than an hour is logged with both times.
TEST(FileClock, StepsBackAndJumpsOfMoreThanAnHourAreLogged) {
  flqtest::ScratchFolder dir;
  const std::string path = dir.file("clock");
  struct Case {
    const char* time;
    std::vector<std::string> says;  // nothing: no log line
  };
  const Case cases[] = {
      {"1797206400", {}},
      {"1797210000", {}},  // an hour exactly
      {"1797296400.5",
       {"jumped forward by 86400.500 s", "from 2026-12-14T01:00:00.000Z",
        "to 2026-12-15T01:00:00.500Z"}},
      {"1797210001",
       {"went back by 86399.500 s", "from 2026-12-15T01:00:00.500Z", "to 2026-12-14T01:00:01.000Z",
        "monotonic time holds at 2026-12-15T01:00:00.500Z"}},
      {"1797210000.999", {"went back by 0.001 s", "to 2026-12-14T01:00:00.999Z"}},
      {"1797210002", {}},
  };
  std::vector<std::string> lines;
  LogHandler previous = setLogHandler([&](const LogRecord& r) { lines.push_back(r.text); });
  FileClock clock(path, std::chrono::milliseconds(0));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    lines.clear();
    writeClock(path, c.time);
    clock.now();
    EXPECT_EQ(lines.size(), c.says.empty() ? 0u : 1u);
    if (lines.size() != 1) continue;
    for (const std::string& s : c.says) {
      EXPECT_NE(lines[0].find(s), std::string::npos) << s << " in " << lines[0];
    }
    EXPECT_NE(lines[0].find(path), std::string::npos) << lines[0];
  }
  setLogHandler(previous);
}

TEST(FileClock, MissingOrGarbledFileIsReportedWithItsPath) {
  flqtest::ScratchFolder dir;
  const std::string path = dir.file("clock");
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file, or `non_regular`
    std::vector<std::string> says;
    std::string non_regular = "";  // put at the path instead of a file
  };
  const Case cases[] = {
      {"missing", std::nullopt, {path, "cannot be read", "No such file or directory"}},
      {"garbled", "noon\n", {path, "holds 'noon", "seconds since 1970-01-01"}},
      {"too long", std::string(200, '1'), {path, "...'", "seconds since 1970-01-01"}},
      {"past the range", "9223372035.999\n", {path, "holds '9223372035.999", "2099-12-31T23:59:59"}},
      {"a FIFO without a writer", std::nullopt, {path, "is a FIFO, not a regular file"}, "a FIFO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    if (c.content) writeClock(path, *c.content);
    if (!c.non_regular.empty()) flqtest::putNonRegular(path, c.non_regular);
    std::string why;
    EXPECT_FALSE(FileClock::read(path, why));
    FileClock clock(path);
    try {
      clock.waitUntilReadable(std::chrono::milliseconds(50));
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
      const std::string text = e.what();
      for (const std::string& s : c.says) {
        EXPECT_NE(why.find(s), std::string::npos) << s << " in " << why;
        EXPECT_NE(text.find(s), std::string::npos) << s << " in " << text;
      }
      EXPECT_NE(text.find("waited 0.05 s"), std::string::npos) << text;
    }
  }
}

TEST(FileClock, StartUpWaitsForAFileThatAppearsLater) {
  flqtest::ScratchFolder dir;
  const std::string path = dir.file("clock");
  std::thread writer([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    writeClock(path, "1797206400\n");
  });
  FileClock clock(path);
  EXPECT_NO_THROW(clock.waitUntilReadable(std::chrono::seconds(10)));
  writer.join();
  EXPECT_EQ(clock.now().getSeconds(), 1797206400);
}

// A read that ends by an exception (a failed allocation, a hook that throws) leaves no read marked as
// under way: the next caller reads the file again, rather than every caller taking the last time
// for ever.
TEST(FileClock, AReadThatThrowsOnceLeavesLaterCallsReadingTheFile) {
  struct Case {
    const char* name;
    bool file_read_throws;  // else the real time throws, in the start-up wait's read
  };
  const Case cases[] = {{"the file read", true}, {"the real time", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flqtest::ScratchFolder dir;
    const std::string path = dir.file("clock");
    writeClock(path, "1797206400\n");
    int file_reads = 0;
    int real_times = 0;
    FileClock::ReadFile read_file = [&](const std::string& p, std::string& why) {
      if (++file_reads == 2 && c.file_read_throws) throw std::bad_alloc();
      return FileClock::read(p, why);
    };
    FileClock::SteadyNow steady_now = [&] {
      if (++real_times == 1 && !c.file_read_throws) throw std::runtime_error("no real time");
      return std::chrono::steady_clock::time_point{};
    };
    FileClock clock(path, std::chrono::milliseconds(0), steady_now, read_file);
    if (c.file_read_throws) {
      clock.waitUntilReadable(std::chrono::milliseconds(1000));
      EXPECT_THROW(clock.now(), std::bad_alloc);
    } else {
      EXPECT_THROW(clock.waitUntilReadable(std::chrono::milliseconds(1000)), std::runtime_error);
    }
    writeClock(path, "1797206401\n");
    EXPECT_EQ(clock.now().getSeconds(), 1797206401);
    EXPECT_EQ(clock.monotonicNanos(), 1797206401 * kNanos);
  }
}

// A file that goes missing while the application runs, is given a time past the range (refused
// like any other bad content), or is replaced by something other than a regular file leaves the
// time where it was: a FIFO put at the path would hold an open() for as long as nobody writes to
// it, and every reader of the clock with it; a folder or a device holds no time. The failure is
// said once with the path and why, and so is the recovery.
TEST(FileClock, AFileSpoiledWhileRunningHoldsTheTimeAndIsSaidOnce) {
  struct Case {
    std::string name;
    std::function<void(const std::string&)> spoil;
    std::string said;  // in the failure's line, after "clock file PATH: "
  };
  std::vector<Case> cases = {
      {"file lost", [](const std::string& path) { std::filesystem::remove(path); },
       "cannot be read"},
      {"time past the range",
       [](const std::string& path) { writeClock(path, "9223372035.999\n"); },
       "holds '9223372035.999'"},
  };
  for (const std::string& kind : flqtest::nonRegularKinds()) {
    cases.push_back({kind,
                     [kind](const std::string& path) { flqtest::putNonRegular(path, kind); },
                     "is " + kind + ", not a regular file"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flqtest::ScratchFolder dir;
    const std::string path = dir.file("clock");
    std::vector<std::string> lines;
    LogHandler previous = setLogHandler([&](const LogRecord& r) { lines.push_back(r.text); });
    writeClock(path, "1797206400\n");
    FileClock clock(path, std::chrono::milliseconds(0));
    EXPECT_EQ(clock.now().getSeconds(), 1797206400);
    c.spoil(path);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(clock.now().getSeconds(), 1797206400);
      EXPECT_EQ(clock.monotonicNanos(), 1797206400 * kNanos);
    }
    writeClock(path, "1797206401\n");
    EXPECT_EQ(clock.now().getSeconds(), 1797206401);
    EXPECT_EQ(clock.monotonicNanos(), 1797206401 * kNanos);
    setLogHandler(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("clock file " + path + ": " + c.said), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("stays at the last one read"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("readable again"), std::string::npos) << lines[1];
  }
}

}  // namespace
}  // namespace FLQ
