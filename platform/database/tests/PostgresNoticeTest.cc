// The PostgreSQL server's notices on lumo's sessions go to the log, never to standard error (where
// libpq prints them unless told otherwise), on a throwaway server of the test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/database/DataSource.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/runtime/Log.h"

namespace lumo::database::testing {
namespace {

// Standard error (file descriptor 2) goes to a file while the object lives.
class StandardErrorToFile {
 public:
  explicit StandardErrorToFile(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~StandardErrorToFile() { restore(); }
  // Restores standard error and returns what was written to it meanwhile.
  std::string restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      ::dup2(saved_, 2);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string path_;
  int saved_ = -1;
};

// An immediate shutdown of the server ends each session with its WARNING "terminating connection
// due to immediate shutdown command", which libpq printed on lumo's standard error: it is a line
// of the log instead.
TEST(PostgresNotice, AnImmediateShutdownsWarningIsALogLineNotStandardError) {
  std::string why;
  auto server = PostgresServer::start(&why);
  ASSERT_NE(server, nullptr) << why;
  DataSourceOptions options;
  options.backend = "postgresql";
  options.user = PostgresServer::kUser;
  options.password = Secret(PostgresServer::kPassword);
  const DataSource source = DataSource::resolve(
      ConnectionUrl{"127.0.0.1", server->portText(), PostgresServer::kDatabase, "notice"},
      options);
  auto session = source.connect();

  std::vector<std::string> logged;
  const FLQ::LogHandler previous =
      FLQ::setLogHandler([&](const FLQ::LogRecord& r) { logged.push_back(r.text); });
  const TempDir dir;
  StandardErrorToFile to_file(dir.path() + "/stderr.txt");
  server->stop(PostgresServer::Shutdown::kImmediate);
  EXPECT_THROW(*session << "SELECT 1", soci::soci_error);
  const std::string said = to_file.restore();
  FLQ::setLogHandler(previous);

  EXPECT_EQ(said.find("terminating connection"), std::string::npos) << said;
  int lines = 0;
  for (const std::string& text : logged) {
    lines += text.find("the PostgreSQL server says: WARNING: terminating connection due to "
                       "immediate shutdown command") != std::string::npos;
  }
  EXPECT_EQ(lines, 1) << logged.size() << " log lines";
}

}  // namespace
}  // namespace lumo::database::testing
