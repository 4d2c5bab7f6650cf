// A stop during the start: SIGTERM while lumo waits for its clock file (before any operator is
// built) or while an operator takes long to build ends lumo within seconds, with status 0, instead
// of after the slow step.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::within;

// Whether process `pid` blocks SIGTERM, as lumo does from the first moment of its start: a
// SIGTERM sent before would end it by the signal's default action, not by lumo's own stop.
bool blocksSigterm(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("SigBlk:", 0) == 0) {
      return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1)) & 1;
    }
  }
  return false;
}

// Each slow step lasts far longer than the stop may take; a stop answered only after the step
// would fail the test by its wait.
TEST(StartStop, SigtermDuringASlowStepOfTheStartEndsLumoAtOnce) {
  struct Case {
    const char* name;
    std::string operators;           // of processing element "slow"
    std::vector<std::string> extra;  // after "run APP.yaml"
    std::string ready;  // in the log once lumo is in the slow step; empty: the log is open
    std::string says;   // in the log after the stop
    std::string never;  // never in the log: a step the stop kept from starting
  };
  const std::string slow_watching =
      "      - {name: waits, kind: \"sample::SlowStart\", constants: {seconds: \"120\", "
      "looksAtStop: \"true\"}}\n";
  const std::string slow_blind_twice =
      "      - {name: first, kind: \"sample::SlowStart\", constants: {seconds: \"3\", "
      "looksAtStop: \"false\"}}\n"
      "      - {name: second, kind: \"sample::SlowStart\", constants: {seconds: \"120\", "
      "looksAtStop: \"false\"}}\n";
  const Case cases[] = {
      {"waiting for the clock file",
       slow_watching,
       {"--clock-file", "absent-clock"},
       "",
       "received Terminated during the start, before any operator was built: stopped",
       "building"},
      {"an operator that waits while it is built",
       slow_watching,
       {},
       "building, 120",
       "stopped during the start, while building operator waits",
       "application test started"},
      {"an operator that cannot be interrupted, then another",
       slow_blind_twice,
       {},
       "building, 3",
       "stopped during the start, while building operator second",
       "building, 120"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("lumo-start-stop");
    const auto app = dir.write("app.yaml",
                               "name: test\ndataDirectory: data\nlog: {file: lumo.log}\n"
                               "processingElements:\n  - name: slow\n"
                               "    libraries: [runtime-sample]\n    operators:\n" +
                                   c.operators);
    std::vector<std::string> args{"run", app.string()};
    for (const std::string& e : c.extra)
      args.push_back(e == "absent-clock" ? (dir.path() / e).string() : e);
    LumoProcess lumo(args, dir.path() / "stderr.txt");
    const auto log = dir.path() / "lumo.log";
    ASSERT_TRUE(within(60,
                       [&] {
                         return blocksSigterm(lumo.pid()) &&
                                (c.ready.empty()
                                     ? lumotest::fs::exists(log)
                                     : readFile(log).find(c.ready) != std::string::npos);
                       }))
        << readFile(dir.path() / "stderr.txt") << readFile(log);
    // A blind step of 3 s ends on its own; the stop must keep the next one from starting.
    EXPECT_EQ(lumo.terminateWithin(30), 0) << readFile(dir.path() / "stderr.txt");
    const std::string said = readFile(log) + readFile(dir.path() / "stderr.txt");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    EXPECT_EQ(said.find(c.never), std::string::npos) << said;
  }
}

// A signal that comes right after exec, before lumo's libraries are initialized and its main
// runs, from a library preloaded into lumo. lumo may have inherited it ignored: `nohup` hands on
// SIGHUP ignored and a script's `cmd &` SIGINT. A stop then ends the start with status 0 and says
// so, never lumo by the signal's default action, nor is it dropped; a SIGHUP is taken as SIGHUP
// (the log reopened) and lumo goes on.
TEST(StartStop, ASignalRightAfterExecIsAnsweredWhateverDispositionLumoInherited) {
  struct Case {
    int sig;
    bool inherited_ignored;
    const char* says;  // the watcher's line; the start may have reached its build meanwhile
  };
  const Case cases[] = {
      {SIGTERM, false, "received Terminated"}, {SIGTERM, true, "received Terminated"},
      {SIGINT, false, "received Interrupt"},   {SIGINT, true, "received Interrupt"},
      {SIGHUP, false, "received Hangup"},      {SIGHUP, true, "received Hangup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(strsignal(c.sig)) +
                 (c.inherited_ignored ? ", inherited ignored" : ""));
    ScratchDir dir("lumo-signal-at-exec");
    const auto app = dir.write("app.yaml",
                               "name: test\ndataDirectory: data\nlog: {file: lumo.log}\n"
                               "processingElements:\n  - name: slow\n"
                               "    libraries: [runtime-sample]\n    operators:\n"
                               "      - {name: waits, kind: \"sample::SlowStart\", constants: "
                               "{seconds: \"120\", looksAtStop: \"true\"}}\n");
    const char* asan = std::getenv("ASAN_OPTIONS");
    LumoProcess lumo(
        {"run", app.string()}, dir.path() / "stderr.txt", {},
        c.inherited_ignored ? std::vector<int>{c.sig} : std::vector<int>{},
        {std::string("LD_PRELOAD=") + SIGNAL_AT_LOAD,
         "LUMO_TEST_SIGNAL_AT_LOAD=" + std::to_string(c.sig),
         // The sanitizers' runtime otherwise insists on coming first.
         std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":verify_asan_link_order=0"});
    const auto log = dir.path() / "lumo.log";
    // A stop ends lumo, perhaps after the start has reached the slow operator, which looks at the
    // stop; a signal dropped leaves it building for 120 s. A SIGHUP lets the start go on to it.
    int status = -2;
    ASSERT_TRUE(within(60, [&] {
      status = lumo.waitFor(0.02);
      return status != -2 ||
             (c.sig == SIGHUP && readFile(log).find("building, 120") != std::string::npos);
    })) << readFile(dir.path() / "stderr.txt") << readFile(log);
    if (c.sig == SIGHUP) {
      EXPECT_EQ(status, -2) << readFile(dir.path() / "stderr.txt");
      if (status == -2) {
        EXPECT_EQ(lumo.terminateWithin(30), 0);
      }
    } else {
      EXPECT_EQ(status, 0) << readFile(dir.path() / "stderr.txt") << readFile(log);
    }
    const std::string said = readFile(dir.path() / "stderr.txt") + readFile(log);
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

// What the dynamic loader maps before lumo's first instruction: the C library alone (and the
// sanitizers' runtimes in their build). Every library the program itself links widens the time
// after exec in which a signal meets the disposition lumo inherited; the rest of lumo is loaded
// after the signals are blocked.
TEST(StartStop, TheProgramLinksOnlyTheCLibrary) {
  std::FILE* readelf = popen("readelf -d " LUMO_BINARY, "r");
  ASSERT_NE(readelf, nullptr);
  std::vector<std::string> needed;
  char line[512];
  while (std::fgets(line, sizeof line, readelf) != nullptr) {
    const std::string text = line;
    const auto open = text.find("Shared library: [");
    if (text.find("(NEEDED)") == std::string::npos || open == std::string::npos) continue;
    const auto name = open + std::strlen("Shared library: [");
    needed.push_back(text.substr(name, text.find(']', name) - name));
  }
  ASSERT_EQ(pclose(readelf), 0);
  ASSERT_FALSE(needed.empty());
  for (const std::string& library : needed) {
    EXPECT_TRUE(library.rfind("libc.so", 0) == 0 || library.rfind("libasan.so", 0) == 0 ||
                library.rfind("libubsan.so", 0) == 0)
        << library;
  }
}

}  // namespace
