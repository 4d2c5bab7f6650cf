// lumo on a simulated clock: with --clock-file the application's clock readings and periods follow
// the time a simulation writes into the file; without a readable time lumo does not start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::fs::path;

constexpr long long k2100 = 1797282000;  // 2026-12-14T21:00Z

// A record an hour of the runtime clock, three in all (the beacon ends a period after the last),
// into a file named by the clock at start.
const char kHourlyBeacon[] = R"(
name: clocked
dataDirectory: data
processingElements:
  - name: clocked
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          iterations: "3"
          period: "3600"
          attr.value: IterationCount()
      - {name: sink, kind: FileSink, constants: {file: "out-{gmtime:%Y%m%dT%H%M}.csv", flush: "1"}}
streams:
  - {from: beacon, to: sink}
)";

// Replaces the clock file as a simulation does: a new file renamed over the old one.
void setClock(const path& file, const std::string& text) {
  std::ofstream(file.string() + ".tmp") << text << "\n";
  lumotest::fs::rename(file.string() + ".tmp", file);
}

std::size_t lines(const path& file) {
  const std::string text = readFile(file);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// True once `file` holds `n` lines, waiting up to `seconds`.
bool reaches(const path& file, std::size_t n, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (lines(file) < n) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

TEST(LumoClockFile, ClockReadingsAndPeriodsFollowTheFile) {
  ScratchDir dir("lumo-clock-file");
  const path clock = dir.path() / "clock";
  setClock(clock, std::to_string(k2100) + ".250");
  const path description = dir.write("app.yaml", kHourlyBeacon);
  LumoProcess lumo({"run", "--clock-file", clock.string(), description.string()},
                   dir.path() / "stderr.txt");
  // The file name was taken from the runtime clock at start: the file's time, not the machine's.
  const path out = dir.path() / "data" / "out-20261214T2100.csv";
  ASSERT_TRUE(reaches(out, 1, 20)) << readFile(dir.path() / "stderr.txt");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lines(out), 1u) << "the period ended before the clock moved";
  setClock(clock, std::to_string(k2100 + 3599));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(lines(out), 1u) << "the period ended a second early";
  setClock(clock, std::to_string(k2100 + 3600) + ".250");
  EXPECT_TRUE(reaches(out, 2, 10));
  setClock(clock, std::to_string(k2100 + 7200) + ".250");
  EXPECT_TRUE(reaches(out, 3, 10));
  // A period after the third record the beacon ends, and with it the application.
  setClock(clock, std::to_string(k2100 + 10800) + ".250");
  EXPECT_EQ(lumo.waitFor(20), 0) << readFile(dir.path() / "stderr.txt");
  EXPECT_EQ(readFile(out), "0,\"\"\n1,\"\"\n2,\"\"\n");
}

// Both refusals run at once: each takes lumo's whole start-up wait.
TEST(LumoClockFile, NoReadableTimeWithinTenSecondsExitsTwo) {
  struct Case {
    const char* name;
    std::string content;  // empty: no file
    std::string says;
  };
  const Case cases[] = {
      {"missing", "", "cannot be read: No such file or directory"},
      {"garbled", "noon", "holds 'noon"},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<LumoProcess>> runs;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<ScratchDir>(std::string("lumo-clock-file-") + c.name));
    const ScratchDir& dir = *dirs.back();
    if (!c.content.empty()) setClock(dir.path() / "clock", c.content);
    const path description = dir.write("app.yaml", kHourlyBeacon);
    runs.push_back(std::make_unique<LumoProcess>(
        std::vector<std::string>{"run", description.string(), "--clock-file",
                                 (dir.path() / "clock").string()},
        dir.path() / "stderr.txt"));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const path& folder = dirs[i]->path();
    EXPECT_EQ(runs[i]->waitFor(30), 2);
    const std::string err = readFile(folder / "stderr.txt");
    EXPECT_NE(err.find("lumo: clock file " + (folder / "clock").string()), std::string::npos)
        << err;
    EXPECT_NE(err.find(cases[i].says), std::string::npos) << err;
    EXPECT_NE(err.find("waited 10 s"), std::string::npos) << err;
    // No operator was built: the sink's file was never made.
    EXPECT_FALSE(lumotest::fs::exists(folder / "data" / "out-19700101T0000.csv"));
  }
}

TEST(LumoClockFile, OptionUsageAndHelp) {
  ScratchDir dir("lumo-clock-file-usage");
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"run", "app.yaml", "--clock-file"}, 2},
      {{"run", "--clock-file"}, 2},
      {{"run", "--clock-file", "clock"}, 2},
      {{"run", "--clock-file", "a", "--clock-file", "b", "app.yaml"}, 2},
      {{"run", "--clock-file", "clock", "a.yaml", "b.yaml"}, 2},
      {{"run", "--clock", "clock", "app.yaml"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    LumoProcess lumo(c.args, dir.path() / "stderr.txt");
    EXPECT_EQ(lumo.waitFor(10), c.status);
    EXPECT_NE(
        readFile(dir.path() / "stderr.txt").find("usage: lumo run APP.yaml [--clock-file PATH]"),
        std::string::npos);
  }
  // --help writes to standard output; the child's is this test's, so read it through a pipe.
  std::string help;
  std::FILE* pipe = ::popen((std::string(LUMO_BINARY) + " --help").c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) help.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  EXPECT_NE(help.find("--clock-file PATH"), std::string::npos) << help;
  EXPECT_NE(help.find("off by default"), std::string::npos) << help;
}

}  // namespace
