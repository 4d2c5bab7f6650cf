// Runs the lumo binary on small descriptions and checks what it leaves behind.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

// Status and standard error of one run, so a failed assertion can print what lumo said.
struct RunResult {
  int status;
  std::string output;
};

// Each test gets its own scratch folder named after the test, so the app.yaml, stderr.txt and
// data/out.csv of one test never meet another's.
class HostTest : public ::testing::Test {
 protected:
  // current_test_info() is only set while a test runs, which holds here because gtest builds the
  // fixture for each test.
  HostTest() : dir_("lumo-host-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  // Writes the description as app.yaml, runs lumo on it with standard error into stderr.txt, waits
  // for it to end, then reads that file; the status is whatever LumoProcess::wait returns.
  RunResult run(const std::string& description) {
    LumoProcess lumo(dir_.write("app.yaml", description), dir_.path() / "stderr.txt");
    int status = lumo.wait();
    return {status, readFile(dir_.path() / "stderr.txt")};
  }
  // FileSink paths are relative to dataDirectory, so `file: out.csv` under `dataDirectory: data`
  // lands in data/out.csv.
  std::string output() { return readFile(dir_.path() / "data" / "out.csv"); }
  ScratchDir dir_;
};
const char kTwoElements[] = R"(
name: two-elements
dataDirectory: data
processingElements:
  - name: source
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          iterations: "5"
          attr.value: IterationCount()
          attr.label: '"bus, 12"'
  - name: work
    libraries: [runtime-sample]
    operators:
      - {name: "sample::AddOne", kind: "sample::AddOne"}
      - {name: sink, kind: FileSink, constants: {file: out.csv}}
streams:
  - {from: beacon, to: "sample::AddOne"}
  - {from: "sample::AddOne", to: sink}
)";

TEST_F(HostTest, BeaconThroughMappingToFileSinkAcrossTwoProcessingElements) {
  RunResult r = run(kTwoElements);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(output(),
            "1,\"bus, 12\"\n2,\"bus, 12\"\n3,\"bus, 12\"\n4,\"bus, 12\"\n5,\"bus, 12\"\n");
}

TEST_F(HostTest, BadRuntimeConstantStopsStartUpNamingOperatorAndConstant) {
  std::string text = kTwoElements;
  // 15 is the length of `iterations: "5"`, so exactly that text becomes `iterations: many`.
  text.replace(text.find("iterations: \"5\""), 15, "iterations: many");
  RunResult r = run(text);
  // Status 2 is what a refused description exits with, as the command-line tests below also
  // expect.
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("beacon"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("'iterations'"), std::string::npos) << r.output;
}

TEST_F(HostTest, UnknownKindIsRefusedWithItsLine) {
  std::string text = kTwoElements;
  // 14 is the length of `kind: FileSink`.
  text.replace(text.find("kind: FileSink"), 14, "kind: FileSunk");
  RunResult r = run(text);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(
      r.output.find("app.yaml:18: unknown operator kind 'FileSunk'; did you mean 'FileSink'?"),
      std::string::npos)
      << r.output;
}

}  // namespace

// The command line and fatal errors: what a user starting lumo sees on the terminal.
namespace {

namespace fs = std::filesystem;

// Exit status, or -1 when the child did not exit normally, with both output streams as text.
struct CommandResult {
  int status;
  std::string out;
  std::string err;
};

// Runs lumo with `args`, its standard output and error into files of `dir`.
CommandResult runLumo(const std::vector<std::string>& args, const fs::path& dir) {
  const fs::path out = dir / "stdout.txt";
  const fs::path err = dir / "stderr.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(126);
    std::vector<char*> argv{const_cast<char*>(LUMO_BINARY)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(LUMO_BINARY, argv.data());
    _exit(127);
  }
  // Blocking waitpid means the files are complete before the parent reads them.
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

TEST(LumoCommandLine, HelpAndVersion) {
  // Fragments the help text must contain somewhere, not its exact wording.
  const std::vector<std::string> help_says = {
      "usage: lumo run APP.yaml", "log.file",      "relative to the description's folder",
      "standard error",           "Exit status",   "QDVMR5157E",
      "lumo migrate APP.yaml",    "lumo --version"};
  ScratchDir dir("lumo-command-line-help");
  for (const char* option : {"--help", "-h"}) {
    SCOPED_TRACE(option);
    CommandResult r = runLumo({option}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    for (const std::string& s : help_says) {
      EXPECT_NE(r.out.find(s), std::string::npos) << s << "\n" << r.out;
    }
  }
  CommandResult r = runLumo({"--version"}, dir.path());
  EXPECT_EQ(r.status, 0);
  // LUMO_VERSION is joined to the literals at compile time, so the version line must match byte
  // for byte.
  EXPECT_EQ(r.out, "lumo " LUMO_VERSION "\n");
  EXPECT_EQ(r.err, "");
}

// A wrong command line says what was wrong on its first line, then the usage, and exits with 2.
TEST(LumoCommandLine, WrongUsageSaysWhatWasWrongThenTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string reason;
  };
  // Each case holds the arguments after the program name and the reason lumo must give first. The
  // empty-string --clock-file case checks that an empty PATH counts as missing.
  const Case cases[] = {
      {{}, "no command given"},
      {{"help"}, "unknown command 'help'"},
      {{"check", "app.yaml"}, "unknown command 'check'"},
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--help", "app.yaml"}, "--help takes no arguments"},
      {{"--version", "x"}, "--version takes no arguments"},
      {{"run"}, "run needs APP.yaml"},
      {{"run", "a.yaml", "b.yaml"}, "run takes one APP.yaml, not also 'b.yaml'"},
      {{"run", "--fast", "a.yaml"}, "unknown option '--fast' for run"},
      {{"run", "a.yaml", "--clock-file"}, "--clock-file needs a PATH"},
      {{"run", "a.yaml", "--clock-file", ""}, "--clock-file needs a PATH"},
      {{"run", "--clock-file", "c", "a.yaml", "--clock-file", "d"}, "--clock-file given twice"},
      {{"migrate"}, "migrate needs APP.yaml"},
      {{"migrate", "a.yaml", "b.yaml"}, "migrate takes one APP.yaml, not also 'b.yaml'"},
  };
  ScratchDir dir("lumo-command-line");
  for (const Case& c : cases) {
    std::string args;
    // Quoting each argument makes an empty argument visible in the trace, as '' after
    // '--clock-file'.
    for (const std::string& a : c.args) args += " '" + a + "'";
    SCOPED_TRACE("lumo" + args);
    CommandResult r = runLumo(c.args, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    const std::string first = "lumo: " + c.reason + "\n";
    // The reason must be exactly the first line, prefixed with "lumo: ".
    EXPECT_EQ(r.err.substr(0, first.size()), first) << r.err;
    // The usage must begin right after the reason's line, with nothing between them.
    EXPECT_EQ(r.err.find("usage: lumo run APP.yaml [--clock-file PATH]\n"), first.size()) << r.err;
    EXPECT_NE(r.err.find("lumo --version\n"), std::string::npos) << r.err;
  }
}

// A refused description is one line on standard error, "lumo: FILE:LINE: what", ending with the
// nearest known name where a name was not known.
TEST(LumoCommandLine, RefusedDescriptionNamesFileLineAndNearestName) {
  const std::string good = R"(name: refused
dataDirectory: data
metricsIntervalSeconds: 60
processingElements:
  - name: source
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          iterations: "2"
      - name: sink
        kind: FileSink
        constants: {file: out.csv, flush: "1"}
streams:
  - {from: beacon, to: sink}
)";
  struct Case {
    const char* name;
    // With `from` empty, the file is `to` alone; the "empty file" case therefore writes a file
    // with no text at all.
    std::string from;  // text of `good` to replace; empty: the file is `to` as a whole
    std::string to;
    std::string says;  // after "lumo: FILE"
  };
  const Case cases[] = {
      {"empty file", "", "", ":1: the description is empty"},
      {"not a mapping", "", "- a\n- b\n", ":1: the description must be a mapping"},
      {"bad YAML", "{from: beacon, to: sink}", "{from: beacon, to: sink", ":18: "},
      {"misspelt top-level key",
       "streams:", "stream:", ":16: unknown key 'stream'; did you mean 'streams'?"},
      {"unknown key without a near one", "streams:", "wires:",
       ":16: unknown key 'wires'; the keys here are: name, dataDirectory, log, "
       "metricsIntervalSeconds, processingElements, streams"},
      {"misspelt level", "name: refused\n", "log: {level: debgu}\n",
       ":1: unknown level 'debgu'; did you mean 'debug'?"},
      {"unknown level", "name: refused\n", "log: {level: loud}\n",
       ":1: unknown level 'loud'; the levels are: error, info, debug, trace"},
      {"misspelt required constant", "{file: out.csv,", "{flie: out.csv,",
       ":15: operator 'sink' (FileSink) does not read runtime constant 'flie'; did you mean "
       "'file'?"},
      {"misspelt optional constant", "flush: \"1\"", "flusj: \"1\"",
       ":15: operator 'sink' (FileSink) does not read runtime constant 'flusj'; did you mean "
       "'flush'?"},
      {"misspelt kind", "kind: FileSink", "kind: FileSunk",
       ":13: unknown operator kind 'FileSunk'; did you mean 'FileSink'?"},
      {"misspelt stream end", "to: sink}", "to: snik}",
       ":17: no operator named 'snik'; did you mean 'sink'?"},
      {"bad metrics interval", "metricsIntervalSeconds: 60", "metricsIntervalSeconds: -1",
       ":3: metricsIntervalSeconds must be a number of seconds, 0 or more (0: only at shutdown), "
       "not '-1'"},
      {"metrics interval not a number", "metricsIntervalSeconds: 60", "metricsIntervalSeconds: 5m",
       ":3: metricsIntervalSeconds must be a number of seconds"},
      {"constant of the wrong type", "iterations: \"2\"", "iterations: \"two\"",
       ":12: operator 'beacon' (Beacon): runtime constant 'iterations' is \"two\", not a whole "
       "number from 0 to 4294967295"},
      {"optional constant of the wrong type", "flush: \"1\"", "flush: \"1 s\"",
       ":15: operator 'sink' (FileSink): runtime constant 'flush' is \"1 s\", not a whole number "
       "from 0 to 4294967295"},
      {"constant given twice", "{file: out.csv,", "{file: out.csv, file: other.csv,",
       ":15: key 'file' is given twice in one mapping, both on line 15"},
      {"top-level key given twice", "metricsIntervalSeconds: 60",
       "metricsIntervalSeconds: 60\ndataDirectory: elsewhere",
       ":4: key 'dataDirectory' is given twice in one mapping, at lines 2 and 4"},
      {"port count beyond any operator", "kind: FileSink",
       "kind: FileSink\n        inputs: 4294967295",
       ":15: inputs is 4294967295, more ports than an operator may have (at most 1024)"},
  };
  ScratchDir dir("lumo-refused-description");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.to;
    if (!c.from.empty()) {
      text = good;
      // Fails the case if `good` no longer contains the fragment, instead of quietly testing the
      // unchanged description.
      ASSERT_NE(text.find(c.from), std::string::npos);
      // Only the first occurrence is replaced.
      text.replace(text.find(c.from), c.from.size(), c.to);
    }
    const fs::path path = dir.write("app.yaml", text);
    CommandResult r = runLumo({"run", path.string()}, dir.path());
    EXPECT_EQ(r.status, 2);
    const std::string expected = "lumo: " + path.string() + c.says;
    EXPECT_EQ(r.err.substr(0, expected.size()), expected) << r.err;
    // The only newline must be the last character, so the refusal is one line.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  }
}

// A description that cannot be read at all gives the system's reason, or says it is a directory.
TEST(LumoCommandLine, UnreadableDescriptionGivesTheReason) {
  ScratchDir dir("lumo-unreadable-description");
  struct Case {
    std::string path;
    std::string says;
  };
  // A path that does not exist must give the system's reason; the scratch folder itself is used as
  // the directory case.
  const Case cases[] = {
      {(dir.path() / "absent.yaml").string(),
       ": cannot read the application description: No such file or directory"},
      {dir.path().string(), ": is a directory, not an application description"},
  };
  for (const Case& c : cases) {
    // run and migrate must refuse an unreadable description with the same message.
    for (const std::string command : {"run", "migrate"}) {
      SCOPED_TRACE(command + " " + c.path);
      CommandResult r = runLumo({command, c.path}, dir.path());
      EXPECT_EQ(r.status, 2);
      // The whole of standard error is compared, so nothing may come before or after the one line.
      EXPECT_EQ(r.err, "lumo: " + c.path + c.says + "\n");
    }
  }
}

// A TCP source that cannot listen fails on its operator thread, after start-up: lumo stops with
// status 1 and says on standard error which operator failed and why, though the log is a file.
TEST(LumoCommandLine, SourceOnAPortInUseExitsOneNamingOperatorAndCause) {
  // The socket binds loopback with port 0 (a{} zeroes sin_port), so the kernel picks a free port.
  // getsockname then reads that port back, and listen keeps it in use until close.
  int holder = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(holder, 1), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
  const std::string port = std::to_string(ntohs(a.sin_port));
  ScratchDir dir("lumo-port-in-use");
  fs::path description = dir.write("app.yaml", R"(
dataDirectory: data
log: {file: logs/lumo.log}
processingElements:
  - name: sources
    libraries: [siri-source]
    operators:
      - name: "feed::Plain"
        kind: "siriHandler::SiriSrc1"
        constants: {port: ")" + port + R"(", blockSize: "64", bindAddress: 127.0.0.1}
      - {name: sink, kind: FileSink, constants: {file: blocks.csv}}
streams:
  - {from: "feed::Plain", to: sink}
)");
  CommandResult r = runLumo({"run", description.string()}, dir.path());
  // Closed only after lumo has ended, so the port stays taken for the whole run.
  close(holder);
  // Status 1 marks a failure after start-up, apart from the 2 of a refused command line or
  // description.
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("lumo: operator feed::Plain failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Address already in use"), std::string::npos) << r.err;
  // The log, in a folder lumo created, holds the catalogue message as well.
  std::string log = readFile(dir.path() / "logs" / "lumo.log");
  EXPECT_NE(log.find("feed::Plain"), std::string::npos) << log;
  EXPECT_NE(log.find("Address already in use"), std::string::npos) << log;
}

}  // namespace
