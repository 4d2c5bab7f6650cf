// Child processes of the throwaway servers: output in the log, the exit codes of a child that
// cannot run, the end of a child whose starting thread ended, the switch of user.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/testing/ChildProcess.h"

namespace lumo::testing {
namespace {

namespace fs = std::filesystem;

class ChildProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/lumo-child-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Waits for `pid` and returns its wait status.
  static int waitFor(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }
  std::string log() const {
    std::ostringstream text;
    text << std::ifstream(dir_ + "/child.log").rdbuf();
    return text.str();
  }

  std::string dir_;
};

TEST_F(ChildProcessTest, OutputAndErrorsAreAppendedToTheLog) {
  const ChildOptions options{.log_path = dir_ + "/child.log"};
  for (const char* word : {"first", "second"}) {
    const pid_t pid = startChild(
        {"/bin/sh", "-c", std::string("echo ") + word + "; echo " + word + "-error >&2"}, options);
    ASSERT_GT(pid, 0);
    const int status = waitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(log(), "first\nfirst-error\nsecond\nsecond-error\n");
  EXPECT_EQ(fs::status(dir_ + "/child.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ChildProcessTest, StandardInputIsEmpty) {
  // Our own standard input holds a line for the time of the start; `cat` copies its input, which
  // must be /dev/null instead.
  int input[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::write(input[1], "ours\n", 5), 5);
  ::close(input[1]);
  const int saved = ::dup(0);
  ::dup2(input[0], 0);
  ::close(input[0]);
  const pid_t pid = startChild({"/bin/cat"}, {.log_path = dir_ + "/child.log"});
  ::dup2(saved, 0);
  ::close(saved);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WEXITSTATUS(waitFor(pid)), 0);
  EXPECT_EQ(log(), "");
}

TEST_F(ChildProcessTest, AProgramThatCannotRunExitsWith127) {
  const pid_t pid = startChild({dir_ + "/no-such-program"}, {});
  ASSERT_GT(pid, 0);
  const int status = waitFor(pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 127);
}

TEST_F(ChildProcessTest, AChildTiedToItsThreadIsKilledWhenTheThreadEnds) {
  pid_t pid = -1;
  std::thread([&] { pid = startChild({"/bin/sleep", "30"}, {.dies_with_parent = true}); }).join();
  ASSERT_GT(pid, 0);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      waitFor(pid);
      FAIL() << "the child outlived the thread that started it";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

TEST_F(ChildProcessTest, RunsAsTheUserGiven) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "needs root and a user 'nobody'";
  // The child opens its log as that user, so the directory is theirs.
  ASSERT_EQ(::chown(dir_.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const pid_t pid =
      startChild({"/usr/bin/id", "-u"}, {.log_path = dir_ + "/child.log", .run_as = nobody});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WEXITSTATUS(waitFor(pid)), 0);
  EXPECT_EQ(log(), std::to_string(nobody->pw_uid) + "\n");
}

TEST_F(ChildProcessTest, AFreeLoopbackPortCanBeBound) {
  const int port = freeLoopbackPort();
  ASSERT_GT(port, 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

// A port that another process took tells apart from one the server holds: a connect would not.
TEST_F(ChildProcessTest, ListensOnNamesTheProcessHoldingThePort) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  EXPECT_FALSE(listensOn(::getpid(), port));  // bound, not listening
  ASSERT_EQ(::listen(fd, 1), 0);
  EXPECT_TRUE(listensOn(::getpid(), port));
  const pid_t other = startChild({"/bin/sleep", "30"}, {.dies_with_parent = true});
  ASSERT_GT(other, 0);
  EXPECT_FALSE(listensOn(other, port));
  ::kill(other, SIGKILL);
  waitFor(other);
  ::close(fd);
  EXPECT_FALSE(listensOn(::getpid(), port));
}

}  // namespace
}  // namespace lumo::testing
