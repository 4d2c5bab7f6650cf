// lumo-postgres as a script uses it: it starts, a client connects with what INFO_FILE says, and
// SIGTERM stops the server and removes its directory.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "platform/database/ConnectionUrl.h"
#include "platform/database/DataSource.h"
#include "platform/database/Secret.h"
#include "platform/database/testing/Backends.h"
#include "platform/testing/ChildProcess.h"

namespace {

namespace fs = std::filesystem;
using namespace lumo::database;

// Reads the info file as whitespace-separated key and value pairs; a missing file yields an empty
// map, and a repeated key keeps its last value, so the count check below cannot see duplicates.
std::map<std::string, std::string> readInfo(const std::string& path) {
  std::map<std::string, std::string> info;
  std::ifstream in(path);
  std::string key, value;
  while (in >> key >> value) info[key] = value;
  return info;
}

TEST(LumoPostgres, ServesAClientAndIsGoneAfterSigterm) {
  lumo::database::testing::TempDir dir;
  const std::string info_file = dir.path() + "/postgres.info";
  const pid_t pid = lumo::testing::startChild({LUMO_POSTGRES_BIN, "serve", info_file},
                                              {.log_path = dir.path() + "/lumo-postgres.log"});
  ASSERT_GT(pid, 0);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Polls every 100 ms for up to 120 s; the info file appears only once the server accepts
  // connections.
  while (!fs::exists(info_file) && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG returns 0 while the child still runs, so any other result means it exited before
    // writing the file.
    ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "lumo-postgres stopped while starting";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(fs::exists(info_file)) << "no " << info_file << " within 120 s";
  auto info = readInfo(info_file);
  for (const char* key : {"host", "port", "database", "schema", "user", "passwordFile", "url"}) {
    EXPECT_EQ(info.count(key), 1u) << key;
  }
  struct stat st {};
  ASSERT_EQ(::stat(info["passwordFile"].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The password file lives in the server's directory, which gives the directory whose removal is
  // checked at the end.
  const std::string server_dir = fs::path(info["passwordFile"]).parent_path();

  // As a tool connects: the URL, the user and the password file that lumo accepts.
  auto url = ConnectionUrl::parse(info["url"]);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->port, info["port"]);
  DataSourceOptions options;
  options.backend = "postgresql";
  options.user = info["user"];
  // Goes through the password file, not a literal, so this also checks that the file holds a
  // usable password.
  options.password = resolvePassword("", "", info["passwordFile"]);
  {
    auto session = DataSource::resolve(*url, options).connect();
    std::string schema;
    *session << "SELECT current_schema()", soci::into(schema);
    EXPECT_EQ(schema, "lumo");
  }
  // Checked while the server runs, so the last expectation shows that SIGTERM removed the
  // directory.
  EXPECT_TRUE(fs::exists(server_dir));

  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // A stop by signal must end with exit status 0.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_FALSE(fs::exists(server_dir)) << server_dir << " is still there";
}

}  // namespace
