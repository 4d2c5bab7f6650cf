// One lumo per data folder: a second lumo on a folder in use exits with status 2 before it touches
// anything there, naming the folder and the process that holds it, whether it would listen on the
// same ports or on others; a lumo killed with SIGKILL does not keep the next from starting.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
namespace fs = std::filesystem;

// A TCP source into a file, its data folder and log in `dir`, whatever folder the description
// itself lies in.
std::string description(const fs::path& dir, int port) {
  return "name: lock\ndataDirectory: " + (dir / "data").string() +
         "\nlog: {file: " + (dir / "data" / "lumo.log").string() + R"(}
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
  EXPECT_EQ(first->terminateWithin(60), 0) << readFile(dir.path() / "first.txt");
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
