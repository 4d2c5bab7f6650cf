/*
 * Tests the FileSink operator through OperatorHarness: how its file name pattern expands, how it
 * creates the file, when written CSV lines reach the disk under the flush count and punctuation,
 * and what it does when writes fail. Each test builds a sink with `sink`, pushes records or
 * punctuation, then checks the file's bytes, the metrics and the log. Write failures come from
 * installing replacement open/write calls with setFileSinkCalls; faultyWrite takes its behaviour
 * from the global g_faults, which the FailingWrites fixture resets before each test and whose
 * calls it uninstalls afterwards. FixedTime pins TZ and the runtime clock so that time patterns in
 * names expand to known text.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>

#include "platform/runtime/CsvLine.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/tests/FileTestSupport.h"
#include "platform/runtime/tests/NotificationRecords.h"
#include "platform/runtime/toolkit/FileSink.h"

namespace {

using FLQ::testing::HarnessOptions;
using FLQ::testing::OperatorHarness;
using flqtest::ScratchFolder;

// Builds a FileSink named "notify" from `more` plus "file". The "file" entry is set last, so it
// overrides any "file" already in `more`. Relative names land under data_directory, as the pattern
// test checks.
std::unique_ptr<OperatorHarness> sink(const std::string& file,
                                      std::map<std::string, std::string> more = {},
                                      const std::string& data_directory = ".") {
  more["file"] = file;
  return OperatorHarness::of<FLQ::FileSink>(
      {.name = "notify", .constants = more, .dataDirectory = data_directory});
}

// Record n is written as the line "n,n*10"; for example, update(3) becomes "3,30".
flqtest::ShapeUpdateId update(FLQ::int64 n) {
  flqtest::ShapeUpdateId u;
  u.journeyShapeInJourneyPattern_ID = n;
  u.lastUpateID = n * 10;
  return u;
}

// Counts newline characters, so a last line written without its newline is not counted.
std::size_t linesIn(const std::string& path) {
  std::string text = flqtest::readWhole(path);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Runs with TZ and the runtime clock fixed, both restored afterwards.
class FixedTime {
 public:
  // Remembers whether TZ was set at all, not only its text, so the destructor can unset it again.
  // tzset makes the C library reread TZ before any local time is formatted.
  FixedTime(const char* tz, FLQ::int64 seconds) : clock_(FLQ::timestamp(seconds, 0)) {
    const char* old = ::getenv("TZ");
    if (old) old_tz_ = old;
    had_tz_ = old != nullptr;
    ::setenv("TZ", tz, 1);
    ::tzset();
    FLQ::setClock(&clock_);
  }
  // Uninstalls the clock before clock_ is destroyed, so the runtime never keeps a pointer to a
  // dead clock.
  ~FixedTime() {
    FLQ::setClock(nullptr);
    if (had_tz_)
      ::setenv("TZ", old_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Its address goes to setClock, so a FixedTime must stay in place for as long as it is alive.
  FLQ::ManualClock clock_;
  std::string old_tz_;
  bool had_tz_ = false;
};

TEST(FileSinkTest, NamePatternsExpandOnceAtConstruction) {
  ScratchFolder dir;
  // 2024-05-01 22:30:00 UTC; local time two hours ahead, already 2 May.
  FixedTime fixed("XXX-2", 1714602600);
  struct Case {
    std::string pattern;
    std::string file;  // empty: construction fails with `message`
    std::string message;
  };
  // Both times come from the fixed clock: 22:30 UTC plus two hours is 00:30 local, so
  // "{localtime:%H}-{gmtime:%H}" gives "00-22". "{id}" gives 0 with this harness, at each place it
  // appears.
  const Case cases[] = {
      {"notify-{id}.csv", "notify-0.csv", ""},
      {"{id}-{id}.csv", "0-0.csv", ""},
      {"notify-{localtime:%Y%m%d}.csv", "notify-20240502.csv", ""},
      {"notify-{gmtime:%Y%m%d-%H%M}.csv", "notify-20240501-2230.csv", ""},
      {"{localtime:%H}-{gmtime:%H}.csv", "00-22.csv", ""},
      {"sub/notify.csv", "sub/notify.csv", ""},
      {"notify-{gmtime:%H.csv", "", "QDVMR5174E"},
      {"{localtime:}", "", "QDVMR5175E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // An empty expected name means construction must throw, and the message must hold the expected
    // code.
    if (c.file.empty()) {
      try {
        sink(c.pattern, {}, dir.path().string());
        ADD_FAILURE() << "constructed";
      } catch (const FLQ::FLQRuntimeOperatorException& e) {
        EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        // Only the pattern with the unclosed brace must also be quoted in the message.
        if (c.message == "QDVMR5174E") {
          EXPECT_NE(std::string(e.what()).find(c.pattern), std::string::npos) << e.what();
        }
      }
      continue;
    }
    auto h = sink(c.pattern, {}, dir.path().string());
    EXPECT_TRUE(std::filesystem::exists(dir.path() / c.file));
    // The file is opened once when the sink is built, before any tuple arrives.
    EXPECT_EQ(h->metric("nFilesOpened"), 1);
  }
}

TEST(FileSinkTest, FileIsMadeFreshWithUmaskedPermissions) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  std::ofstream(path) << "old line\n";
  struct stat before {};
  ::stat(path.c_str(), &before);
  // The 022 mask applies only while the sink is built, so the checked mode is what the sink's
  // creation yields under that mask.
  mode_t old_mask = ::umask(022);
  auto h = sink(path);
  ::umask(old_mask);
  struct stat after {};
  ::stat(path.c_str(), &after);
  EXPECT_EQ(flqtest::readWhole(path), "");
  EXPECT_NE(after.st_ino, before.st_ino);  // a reader of the old file sees it replaced
  EXPECT_EQ(after.st_mode & 0777, 0644u);
  EXPECT_EQ(h->metric("nFilesOpened"), 1);
  EXPECT_EQ(h->metric("nTupleWriteErrors"), 0);
}

// A regular file named "plain" stands where a folder is needed, so opening plain/notify.csv fails;
// the error must name the path.
TEST(FileSinkTest, FileThatDoesNotOpenFailsConstruction) {
  ScratchFolder dir;
  std::ofstream(dir.file("plain")) << "x";
  std::string path = dir.file("plain/notify.csv");
  try {
    sink(path);
    FAIL() << "constructed";
  } catch (const FLQ::FLQRuntimeOperatorException& e) {
    EXPECT_NE(std::string(e.what()).find("QDVMR5023E"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
  }
}

TEST(FileSinkTest, CountDownAndPunctuationDecideWhenLinesReachTheFile) {
  struct Step {
    int record;  // 0: a window marker
    std::size_t visible;
  };
  struct Case {
    std::string flush;
    std::vector<Step> steps;
    std::size_t after_shutdown;
  };
  // With flush "3", lines reach the file three at a time: after records 3 there are 3 lines; the
  // marker after record 5 writes the 2 waiting lines, making 5; the count then starts over, so
  // record 8 brings the total to 8. With "0", only punctuation and shutdown write lines out.
  const Case cases[] = {
      {"3", {{1, 0}, {2, 0}, {3, 3}, {4, 3}, {5, 3}, {0, 5}, {6, 5}, {7, 5}, {8, 8}}, 8},
      {"0", {{1, 0}, {2, 0}, {3, 0}, {0, 3}, {4, 3}}, 4},
      {"1", {{1, 1}, {2, 2}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("flush " + c.flush);
    ScratchFolder dir;
    std::string path = dir.file("notify.csv");
    auto h = sink(path, {{"flush", c.flush}});
    for (const Step& s : c.steps) {
      if (s.record)
        h->push(update(s.record));
      else
        h->push(FLQ::Punctuation::WindowMarker);
      EXPECT_EQ(linesIn(path), s.visible) << "after step " << s.record;
    }
    // Shutdown writes out what is still waiting, for example record 4 in the "0" case.
    h->op().prepareToShutdown();
    EXPECT_EQ(linesIn(path), c.after_shutdown);
    // A record and a final marker that come after shutdown never reach the file, and a second
    // shutdown changes nothing.
    h->push(update(99));
    h->push(FLQ::Punctuation::FinalMarker);
    h->op().prepareToShutdown();
    EXPECT_EQ(linesIn(path), c.after_shutdown);
    EXPECT_EQ(h->metric("nTupleWriteErrors"), 0);
  }
}

// Unlike after prepareToShutdown, a record that comes after the final marker is still written at
// shutdown.
TEST(FileSinkTest, FinalMarkerFlushesAndLeavesTheFileOpen) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  auto h = sink(path);
  h->push(update(1));
  h->push(FLQ::Punctuation::FinalMarker);
  EXPECT_EQ(flqtest::readWhole(path), "1,10\n");
  h->push(update(2));
  h->op().prepareToShutdown();
  EXPECT_EQ(flqtest::readWhole(path), "1,10\n2,20\n");
}

// With flushOnPunctuation off, the window marker writes nothing; only shutdown brings the line to
// the file.
TEST(FileSinkTest, NoFlushOnPunctuationWhenTurnedOff) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  auto h = sink(path, {{"flushOnPunctuation", "false"}});
  h->push(update(1));
  h->push(FLQ::Punctuation::WindowMarker);
  EXPECT_EQ(linesIn(path), 0u);
  h->op().prepareToShutdown();
  EXPECT_EQ(linesIn(path), 1u);
}

// Writes through the seam: `fail_first` calls fail with `error`, then at most `limit` bytes per
// call go through (0: no limit); `fail_always` fails every call.
struct Faults {
  int fail_first = 0;
  bool fail_always = false;
  int error = ENOSPC;
  std::size_t limit = 0;
  // Counts every call, whether it fails or not.
  int calls = 0;
};
Faults g_faults;

ssize_t faultyWrite(int fd, const void* data, std::size_t n) {
  ++g_faults.calls;
  // Because of the post-decrement, fail_first = 1 fails the first call and leaves 0, so later
  // calls go through. The decrement is skipped while fail_always is set.
  if (g_faults.fail_always || g_faults.fail_first-- > 0) {
    errno = g_faults.error;
    return -1;
  }
  // Capping the byte count makes the sink finish a line over several write calls.
  return ::write(fd, data, g_faults.limit ? std::min(n, g_faults.limit) : n);
}

class FailingWrites : public ::testing::Test {
 protected:
  void SetUp() override {
    g_faults = Faults{};
    // calls_ must stay alive while installed; TearDown puts back the previous calls before the
    // fixture is destroyed.
    previous_ = FLQ::setFileSinkCalls(&calls_);
  }
  void TearDown() override { FLQ::setFileSinkCalls(previous_); }

 private:
  // open passes straight through; only write is faulted.
  const FLQ::FileSinkCalls calls_{[](const char* p, int f, mode_t m) { return ::open(p, f, m); },
                                  &faultyWrite};
  const FLQ::FileSinkCalls* previous_ = nullptr;
};

// With flush 1, the first record's write fails with ENOSPC, so the file stays empty and the error
// is logged with the path and the strerror text. Later writes succeed three bytes at a time, and
// shutdown leaves all three lines whole and in order, with no write error counted.
TEST_F(FailingWrites, DiskFullOnceLosesNothingAndLogsFailureAndRecovery) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  g_faults.fail_first = 1;
  g_faults.limit = 3;  // partial writes cut lines in the middle
  auto h = sink(path, {{"flush", "1"}});
  h->push(update(1));
  EXPECT_EQ(flqtest::readWhole(path), "");
  EXPECT_TRUE(h->logged("QDVMR5157E"));
  EXPECT_TRUE(h->logged(path + ": " + std::strerror(ENOSPC)));
  h->push(update(2));
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(update(3));
  h->op().prepareToShutdown();
  EXPECT_EQ(flqtest::readWhole(path), "1,10\n2,20\n3,30\n");
  EXPECT_TRUE(h->logged("succeed again"));
  EXPECT_EQ(h->metric("nTupleWriteErrors"), 0);
}

// Each write fails with EPIPE, so records wait in memory until more than 1 MiB waits. After that,
// each new record is dropped and counted. For example, if a line were 10010 bytes, kept would be
// 104 + 1 = 105 and 45 records would be counted.
TEST_F(FailingWrites, BrokenPipeForGoodDropsAndCountsPastOneMebibyte) {
  ScratchFolder dir;
  g_faults.fail_always = true;
  g_faults.error = EPIPE;
  auto h = sink(dir.file("notify.csv"), {{"flush", "1"}});
  flqtest::JourneyTimes big;
  big.journeyPatternRef = std::string(10000, 'p');
  std::size_t line = FLQ::toCsvLine(big).size() + 1;
  std::size_t kept = (1 << 20) / line + 1;  // records taken until more than 1 MiB waits
  for (int i = 0; i < 150; ++i) h->push(big);
  EXPECT_EQ(h->metric("nTupleWriteErrors"), static_cast<FLQ::int64>(150 - kept));
  std::size_t failures = 0;
  for (const auto& r : h->logRecords()) failures += r.text.find("QDVMR5157E") != std::string::npos;
  // The failure is logged once, however many writes fail.
  EXPECT_EQ(failures, 1u);
  EXPECT_TRUE(h->logged("records are dropped"));
  // std::signal returns the previous handler, so this holds only if SIGPIPE was already ignored
  // when this line runs.
  EXPECT_EQ(std::signal(SIGPIPE, SIG_IGN), SIG_IGN);
}

}  // namespace
