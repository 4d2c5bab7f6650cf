// The throwaway server never outlives the process that started it, however that process ends, and
// starts on a port of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/database/testing/PostgresServer.h"
#include "platform/testing/TakenLoopbackPort.h"

namespace lumo::database::testing {
namespace {

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A process that starts a server and dies without running a destructor (as a failed benchmark's
// abort() would) leaves no server listening and no directory behind.
TEST(PostgresServer, StopsWhenItsProcessDiesWithoutCleaningUp) {
  int fds[2];
  // Close-on-exec, so that the server the child starts does not hold the pipe open.
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    std::string why;
    std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
    char line[4200];
    const int n = server ? std::snprintf(line, sizeof line, "%d %s", server->port(),
                                         server->directory().c_str())
                         : std::snprintf(line, sizeof line, "0 %s", why.c_str());
    if (::write(fds[1], line, static_cast<std::size_t>(n)) != n) ::_exit(2);
    ::_exit(1);  // no destructor runs
  }
  ::close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, std::size_t(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const int port = std::atoi(text.c_str());
  ASSERT_NE(port, 0) << text;
  const std::string dir = text.substr(text.find(' ') + 1);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while ((accepts(port) || std::filesystem::exists(dir)) &&
         std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(accepts(port)) << "server still listening on " << port;
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
}

// A free port that another process takes before the server binds it costs a start on another one.
TEST(PostgresServer, StartsOnAnotherPortWhenItsPortIsTaken) {
  lumo::testing::TakenLoopbackPort taken;
  std::string why;
  std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
  ASSERT_TRUE(server) << why;
  EXPECT_TRUE(taken.handedOut());
  EXPECT_NE(server->port(), taken.port());
  soci::session s(*soci::factory_postgresql(), "host=127.0.0.1 port=" + server->portText() +
                                                   " dbname=" + PostgresServer::kDatabase +
                                                   " user=" + PostgresServer::kUser +
                                                   " password=" + PostgresServer::kPassword);
  int one = 0;
  s << "SELECT 1", soci::into(one);
  EXPECT_EQ(one, 1);
}

}  // namespace
}  // namespace lumo::database::testing
