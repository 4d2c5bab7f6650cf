// Each benchmark program given an argument it does not take says what was wrong and its usage,
// and exits with 2 before it starts anything (a broker, a database server, a measure).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/testing/ChildProcess.h"

namespace {

namespace fs = std::filesystem;

// The exit status of `pid` within `seconds`; -1 for a signal, -2 (after SIGKILL) for no end.
int exitStatusWithin(pid_t pid, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -2;
}

TEST(BenchUsageTest, AnArgumentAProgramDoesNotTakeGetsItsUsage) {
  struct Case {
    const char* program;
    const char* argument;
  } cases[] = {
      {"bench-messaging", "--help"}, {"bench-messaging", "many"},  {"bench-stomp-frame", "--bogus"},
      {"bench-timetable", "--help"}, {"bench-database", "mysql"},  {"bench-migrate", "--help"},
      {"bench-history", "--help"},   {"bench-spatial-load", "-1"}, {"bench-publication", "--help"},
      {"bench-files", "--help"},     {"bench-runtime", "--bogus"}, {"bench-siri", "extra"},
      {"bench-system", "--bogus"},
  };
  const fs::path dir = fs::temp_directory_path() / ("bench-usage-" + std::to_string(getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.argument);
    const fs::path log = dir / (std::string(c.program) + c.argument + ".txt");
    lumo::testing::ChildOptions options;
    options.log_path = log.string();
    const pid_t pid = lumo::testing::startChild(
        {std::string(LUMO_BENCH_DIR) + "/" + c.program, c.argument}, options);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(exitStatusWithin(pid, 20), 2);
    std::stringstream said;
    said << std::ifstream(log).rdbuf();
    EXPECT_NE(said.str().find("usage: " + std::string(c.program)), std::string::npos) << said.str();
  }
  fs::remove_all(dir);
}

}  // namespace
