// Every operator's metrics in the log while lumo runs: every metricsIntervalSeconds of the
// machine's clock as "metrics so far" lines, whatever a clock file does (a replay moves it 60
// times faster than real time), and at shutdown as "metrics:" lines whatever the interval, 0
// included.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::fs::path;

constexpr long long k2100 = 1797282000;  // 2026-12-14T21:00Z

// An endless beacon, one record an hour of the runtime clock, into a file; SETTING is the
// interval line or nothing.
std::string description(const std::string& setting) {
  return "name: watched\n"
         "dataDirectory: data\n"
         "log: {file: lumo.log}\n" +
         setting +
         R"(processingElements:
  - name: watched
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          period: "3600"
          attr.value: IterationCount()
      - {name: sink, kind: FileSink, constants: {file: out.csv, flush: "1"}}
streams:
  - {from: beacon, to: sink}
)";
}

void setClock(const path& file, long long seconds) {
  std::ofstream(file.string() + ".tmp") << seconds << "\n";
  lumotest::fs::rename(file.string() + ".tmp", file);
}

// True once `file` holds `part`, waiting up to `seconds`.
bool holds(const path& file, const std::string& part, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (readFile(file).find(part) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The cases run at once, so that the ones that must write nothing share one wait. The clock file
// moves a day once lumo runs, at once.
TEST(LumoMetricsInterval, MetricsWhileRunningFollowTheIntervalOnTheMachinesClock) {
  struct Case {
    const char* name;
    std::string setting;
    bool while_running;  // a block of "so far" lines expected
  };
  const Case cases[] = {
      {"0.5 s", "metricsIntervalSeconds: 0.5\n", true},
      {"60 s", "metricsIntervalSeconds: 60\n", false},
      {"absent: 300 s", "", false},
      {"0: only at shutdown", "metricsIntervalSeconds: 0\n", false},
  };
  std::vector<std::unique_ptr<ScratchDir>> dirs;
  std::vector<std::unique_ptr<LumoProcess>> runs;
  for (const Case& c : cases) {
    dirs.push_back(std::make_unique<ScratchDir>("lumo-metrics-" + std::to_string(dirs.size())));
    const ScratchDir& dir = *dirs.back();
    setClock(dir.path() / "clock", k2100);
    runs.push_back(std::make_unique<LumoProcess>(
        std::vector<std::string>{"run", dir.write("app.yaml", description(c.setting)).string(),
                                 "--clock-file", (dir.path() / "clock").string()},
        dir.path() / "stderr.txt"));
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_TRUE(holds(dirs[i]->path() / "data" / "out.csv", "\n", 20))
        << readFile(dirs[i]->path() / "stderr.txt");
  }
  // A day of the runtime clock in no time: no interval has passed on the machine's.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    setClock(dirs[i]->path() / "clock", k2100 + 86400);
  }
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const path log = dirs[i]->path() / "lumo.log";
    if (cases[i].while_running) {
      // Two blocks: the interval goes on on the machine's clock while the clock file stands.
      EXPECT_TRUE(lumotest::within(
          10, [&] { return occurrences(readFile(log), "operator sink metrics so far: ") >= 2; }))
          << readFile(log);
      EXPECT_NE(readFile(log).find("operator beacon metrics so far: "), std::string::npos);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(runs[i]->terminateWithin(20), 0) << readFile(dirs[i]->path() / "stderr.txt");
    const std::string log = readFile(dirs[i]->path() / "lumo.log");
    if (!cases[i].while_running) {
      EXPECT_EQ(occurrences(log, " metrics so far: "), 0u) << log;
    }
    // The shutdown's lines come once, last, whatever was written before.
    for (const std::string op : {"beacon", "sink"}) {
      const std::string last = "operator " + op + " metrics: ";
      EXPECT_EQ(occurrences(log, last), 1u) << log;
      EXPECT_GT(log.find(last), log.rfind(" metrics so far: ") + 1) << log;
    }
  }
}

}  // namespace
