// One lumo per data folder: a second lumo on a folder in use exits with status 2 before it touches
// anything there, naming the folder and the process that holds it, whether it would listen on the
// same ports or on others; a lumo killed with SIGKILL does not keep the next from starting.
#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
namespace fs = std::filesystem;

// A TCP source into a file, its data folder and log (by default) in `dir`, whatever folder the
// description itself lies in.
std::string description(const fs::path& dir, int port, const std::string& log = "") {
  return "name: lock\ndataDirectory: " + (dir / "data").string() +
         "\nlog: {file: " + (log.empty() ? (dir / "data" / "lumo.log").string() : log) + R"(}
processingElements:
  - name: sources
    libraries: [siri-source]
    operators:
      - name: feed
        kind: "siriHandler::SiriSrc1"
        constants: {port: ")" +
         std::to_string(port) + R"(", blockSize: "64", bindAddress: 127.0.0.1}
      - {name: sink, kind: FileSink, constants: {file: blocks.csv}}
streams:
  - {from: feed, to: sink}
)";
}

TEST(DataFolderLock, ASecondLumoOnTheFolderExitsTwoBeforeTouchingIt) {
  ScratchDir dir("lumo-data-folder-lock");
  std::vector<int> ports;
  auto first = startListening(
      1,
      [&](const std::vector<int>& p) {
        return dir.write("app.yaml", description(dir.path(), p[0]));
      },
      dir.path() / "first.txt", ports);
  ASSERT_NE(first, nullptr) << readFile(dir.path() / "first.txt");
  const std::string in_use = "lumo: the data folder " + (dir.path() / "data").string() +
                             " is in use by another lumo (process " + std::to_string(first->pid()) +
                             " holds ";
  // lumo migrate reads only the database settings: its description needs no more.
  const std::string migrate_app = "dataDirectory: " + (dir.path() / "data").string() +
                                  "\nprocessingElements:\n  - name: store\n    operators:\n"
                                  "      - {name: db, kind: K, constants: {dbBackend: sqlite, "
                                  "dbHost: localhost, dbPort: \"5432\", dbName: second, "
                                  "dbSchema: lumo, dbUser: lumo, dbPassword: \"\"}}\n";
  struct Case {
    const char* name;
    std::string command;
    std::string description;
  };
  const Case cases[] = {
      {"same ports", "run", description(dir.path(), ports[0])},
      {"other ports", "run", description(dir.path(), lumo::testing::freeLoopbackPort())},
      {"migrate", "migrate", migrate_app},
  };
  // An operator may clear what looks like a stale lock file, or put another file in its place:
  // the lock holds all the same.
  const fs::path lock_file = dir.path() / "data" / "lumo.lock";
  const std::pair<const char*, std::function<void()>> lock_file_changes[] = {
      {"lock file in place", [] {}},
      {"lock file removed", [&] { fs::remove(lock_file); }},
      {"another file moved over the lock file",
       [&] { fs::rename(dir.write("another.lock", ""), lock_file); }},
  };
  for (const auto& [change, make_it] : lock_file_changes) {
    SCOPED_TRACE(change);
    make_it();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const fs::path second_app = dir.write("second.yaml", c.description);
      LumoProcess second({c.command, second_app.string()}, dir.path() / "second.txt");
      // Bounded by its start, not by a run: a second lumo that runs fails here.
      EXPECT_EQ(second.waitFor(60), 2);
      const std::string said = readFile(dir.path() / "second.txt");
      EXPECT_EQ(said.rfind(in_use, 0), 0u) << said;
      // Nothing of the second in the log: it was refused before the log was opened.
      EXPECT_EQ(occurrences(readFile(dir.path() / "data" / "lumo.log"), "application lock started"),
                1u);
      EXPECT_FALSE(fs::exists(dir.path() / "data" / "second.sqlite"));
    }
  }
  EXPECT_EQ(first->terminateWithin(60), 0) << readFile(dir.path() / "first.txt");
}

// The log file at the lock file's path, however it is spelled, is refused before the log is
// opened: writing the log there would take the lock file for another use.
TEST(DataFolderLock, ALogFileAtTheLockFilesPathIsRefused) {
  ScratchDir dir("lumo-data-folder-lock-log");
  fs::create_directories(dir.path() / "data");
  fs::create_directory_symlink(dir.path() / "data", dir.path() / "data-link");
  fs::create_symlink(dir.path() / "data" / "lumo.lock", dir.path() / "log-link");
  const std::string logs[] = {
      (dir.path() / "data" / "lumo.lock").string(),
      "data/../data/lumo.lock",  // relative to the description's folder
      (dir.path() / "data-link" / "lumo.lock").string(),
      (dir.path() / "log-link").string(),
  };
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    const fs::path app =
        dir.write("app.yaml", description(dir.path(), lumo::testing::freeLoopbackPort(), log));
    LumoProcess lumo({"run", app.string()}, dir.path() / "stderr.txt");
    EXPECT_EQ(lumo.waitFor(60), 2);
    const std::string said = readFile(dir.path() / "stderr.txt");
    EXPECT_NE(said.find("is the data folder's lock file, which lumo keeps for itself: give "
                        "log.file another name"),
              std::string::npos)
        << said;
    EXPECT_EQ(fs::file_size(dir.path() / "data" / "lumo.lock"), 0u);
  }
}

TEST(DataFolderLock, ARestartAfterSigkillIsNotBlocked) {
  ScratchDir dir("lumo-data-folder-lock-kill");
  std::vector<int> ports;
  const auto describe = [&](const std::vector<int>& p) {
    return dir.write("app.yaml", description(dir.path(), p[0]));
  };
  auto killed = startListening(1, describe, dir.path() / "first.txt", ports);
  ASSERT_NE(killed, nullptr) << readFile(dir.path() / "first.txt");
  kill(killed->pid(), SIGKILL);
  EXPECT_EQ(killed->waitFor(30), -1);
  auto again = startListening(1, describe, dir.path() / "again.txt", ports);
  ASSERT_NE(again, nullptr) << readFile(dir.path() / "again.txt");
  EXPECT_EQ(again->terminateWithin(60), 0) << readFile(dir.path() / "again.txt");
}

}  // namespace
