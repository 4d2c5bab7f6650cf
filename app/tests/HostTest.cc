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

struct RunResult {
  int status;
  std::string output;
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() : dir_("lumo-host-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  RunResult run(const std::string& description) {
    LumoProcess lumo(dir_.write("app.yaml", description), dir_.path() / "stderr.txt");
    int status = lumo.wait();
    return {status, readFile(dir_.path() / "stderr.txt")};
  }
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
  text.replace(text.find("iterations: \"5\""), 15, "iterations: many");
  RunResult r = run(text);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("beacon"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("'iterations'"), std::string::npos) << r.output;
}

TEST_F(HostTest, UnknownKindIsRefusedWithItsLine) {
  std::string text = kTwoElements;
  text.replace(text.find("kind: FileSink"), 14, "kind: FileSunk");
  RunResult r = run(text);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("line 18"), std::string::npos) << r.output;
}

}  // namespace

// The command line and fatal errors: what a user starting lumo sees on the terminal.
namespace {

namespace fs = std::filesystem;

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
  int status = 0;
  waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
}

TEST(LumoCommandLine, HelpAndWrongUsage) {
  struct Case {
    std::vector<std::string> args;
    int status;
    bool on_stdout;  // where the text goes
    std::vector<std::string> says;
  };
  const std::vector<std::string> help_says = {
      "usage: lumo run APP.yaml", "log.file",    "relative to the description's folder",
      "standard error",           "Exit status", "QDVMR5157E",
      "lumo migrate APP.yaml"};
  const Case cases[] = {
      {{"--help"}, 0, true, help_says},
      {{"-h"}, 0, true, help_says},
      {{}, 2, false, {"usage: lumo run APP.yaml"}},
      {{"run"}, 2, false, {"usage: lumo run APP.yaml"}},
      {{"start", "app.yaml"}, 2, false, {"usage: lumo run APP.yaml"}},
      {{"--help", "app.yaml"}, 2, false, {"usage: lumo run APP.yaml"}},
      {{"migrate"}, 2, false, {"lumo migrate APP.yaml"}},
      {{"migrate", "a.yaml", "b.yaml"}, 2, false, {"lumo migrate APP.yaml"}},
  };
  ScratchDir dir("lumo-command-line");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(no arguments)") : c.args.front());
    CommandResult r = runLumo(c.args, dir.path());
    EXPECT_EQ(r.status, c.status);
    const std::string& text = c.on_stdout ? r.out : r.err;
    EXPECT_TRUE((c.on_stdout ? r.err : r.out).empty());
    for (const std::string& s : c.says) {
      EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    }
  }
}

// A TCP source that cannot listen fails on its operator thread, after start-up: lumo stops with
// status 1 and says on standard error which operator failed and why, though the log is a file.
TEST(LumoCommandLine, SourceOnAPortInUseExitsOneNamingOperatorAndCause) {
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
  close(holder);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("lumo: operator feed::Plain failed"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Address already in use"), std::string::npos) << r.err;
  // The log, in a folder lumo created, holds the catalogue message as well.
  std::string log = readFile(dir.path() / "logs" / "lumo.log");
  EXPECT_NE(log.find("feed::Plain"), std::string::npos) << log;
  EXPECT_NE(log.find("Address already in use"), std::string::npos) << log;
}

}  // namespace
