// Log rotation as logrotate does it: the log file is moved away and lumo is sent SIGHUP; lumo goes
// on running, writes on in a new file at the log's path, and still stops cleanly.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::fs::path;

const char kEndlessBeacon[] = R"(
name: rotated
dataDirectory: data
log:
  file: log/lumo.log
  level: info
processingElements:
  - name: rotated
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants: {type: "tuple<int64 value,rstring label>", period: "0.1", attr.value: IterationCount()}
      - {name: sink, kind: FileSink, constants: {file: out.csv, flush: "1"}}
streams:
  - {from: beacon, to: sink}
)";

// True once `file` holds `text`, waiting up to `seconds`.
bool shows(const path& file, const std::string& text, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (readFile(file).find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(LogRotation, SighupReopensTheLogFileAtItsPath) {
  ScratchDir dir("lumo-log-rotation");
  const path log = dir.path() / "log" / "lumo.log";
  const path rotated = dir.path() / "log" / "lumo.log.1";
  LumoProcess lumo(dir.write("app.yaml", kEndlessBeacon), dir.path() / "stderr.txt");
  ASSERT_TRUE(shows(log, "application rotated started", 30)) << readFile(dir.path() / "stderr.txt");

  lumotest::fs::rename(log, rotated);
  ASSERT_EQ(kill(lumo.pid(), SIGHUP), 0);
  ASSERT_TRUE(shows(log, "log file reopened", 10)) << readFile(dir.path() / "stderr.txt");
  EXPECT_EQ(lumo.waitFor(0.5), -2) << "lumo ended on SIGHUP";

  EXPECT_EQ(lumo.terminateWithin(30), 0) << readFile(dir.path() / "stderr.txt");
  const std::string after = readFile(log);
  EXPECT_NE(after.find("shutting down"), std::string::npos) << after;
  EXPECT_NE(after.find("operator sink metrics"), std::string::npos) << after;
  const std::string before = readFile(rotated);
  EXPECT_NE(before.find("application rotated started"), std::string::npos) << before;
  EXPECT_EQ(before.find("shutting down"), std::string::npos) << before;
}

}  // namespace
