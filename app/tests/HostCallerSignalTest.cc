// The host watches the stop signals of a run for any caller, not only for the program `lumo`,
// which blocks them at exec: a SIGTERM to a caller that left them unblocked, or inherited SIGTERM
// ignored, ends the run through lumo's own stop (status 0, said in the log), never by the signal's
// default action, nor is it dropped.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::within;

TEST(HostCallerSignal, ASigtermToAnotherCallerOfTheHostStopsTheRunCleanly) {
  struct Case {
    const char* name;
    std::vector<int> ignored;  // inherited ignored by the caller
  };
  const Case cases[] = {{"default disposition", {}}, {"SIGTERM inherited ignored", {SIGTERM}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("lumo-host-caller");
    const auto app = dir.write("app.yaml",
                               "name: test\ndataDirectory: data\nlog: {file: lumo.log}\n"
                               "processingElements:\n  - name: slow\n"
                               "    libraries: [runtime-sample]\n    operators:\n"
                               "      - {name: waits, kind: \"sample::SlowStart\", constants: "
                               "{seconds: \"120\", looksAtStop: \"true\"}}\n");
    LumoProcess caller({"run", app.string()}, dir.path() / "stderr.txt", {}, c.ignored);
    const auto log = dir.path() / "lumo.log";
    ASSERT_TRUE(within(60, [&] { return readFile(log).find("building, 120") != std::string::npos; }))
        << readFile(dir.path() / "stderr.txt");
    // Ended by the signal: -1; the signal dropped: the slow step runs on, -2.
    EXPECT_EQ(caller.terminateWithin(30), 0) << readFile(dir.path() / "stderr.txt");
    const std::string log_text = readFile(log);
    EXPECT_NE(log_text.find("stopped during the start, while building operator waits"),
              std::string::npos)
        << log_text;
  }
}

}  // namespace
