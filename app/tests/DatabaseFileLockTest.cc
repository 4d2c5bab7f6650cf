// One lumo per SQLite file, whatever path names it: a second lumo, run or migrate, whose data
// folder holds a hard or a symbolic link to the file of a lumo that runs exits with status 2
// before it opens the file, naming the file and the process that holds it; the lumo that runs
// goes on storing. Another file, a copy, is no obstacle.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "app/tests/PositionFeed.h"
#include "app/tests/SimpleDelivery.h"
#include "platform/runtime/testing/Loopback.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
using lumotest::within;
namespace fs = std::filesystem;

// The vehicle feed on `port` into `folder`/lumo.sqlite, its log there too.
std::string description(const fs::path& folder, int port) {
  return "name: file-lock\ndataDirectory: " + folder.string() +
         "\nlog: {file: " + (folder / "lumo.log").string() + "}\nprocessingElements:\n" +
         lumotest::positionFeedElement(port) + "streams:\n" + lumotest::positionFeedStreams();
}

TEST(DatabaseFileLock, ASecondLumoOnALinkToTheFileExitsTwoBeforeOpeningIt) {
  ScratchDir dir("lumo-database-file-lock");
  const fs::path first_data = dir.path() / "data";
  // lumo run on `folder`, its description and standard error NAME.yaml and NAME.txt, once it
  // listens on `ports`.
  auto runOn = [&](const fs::path& folder, const std::string& name, std::vector<int>& ports) {
    return startListening(
        1,
        [&](const std::vector<int>& p) {
          return dir.write(name + ".yaml", description(folder, p[0]));
        },
        dir.path() / (name + ".txt"), ports);
  };
  std::vector<int> ports;
  auto first = runOn(first_data, "first", ports);
  ASSERT_NE(first, nullptr) << readFile(dir.path() / "first.txt");
  const fs::path file = first_data / "lumo.sqlite";
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(ports[0], lumotest::simpleDelivery(1), 100));
  ASSERT_TRUE(within(30, [&] { return lumotest::storedPositions(file) == 2; }))
      << readFile(dir.path() / "first.txt");

  struct Case {
    const char* name;
    const char* command;
    bool hard_link;
  };
  const Case cases[] = {
      {"run, hard link", "run", true},
      {"run, symbolic link", "run", false},
      {"migrate, hard link", "migrate", true},
      {"migrate, symbolic link", "migrate", false},
  };
  int copy = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path second_data = dir.path() / "second";
    fs::remove_all(second_data);
    fs::create_directories(second_data);
    const fs::path link = second_data / "lumo.sqlite";
    if (c.hard_link) {
      fs::create_hard_link(file, link);
    } else {
      fs::create_symlink(file, link);
    }
    const fs::path second_app =
        dir.write("second.yaml", description(second_data, lumo::testing::freeLoopbackPort()));
    LumoProcess second({c.command, second_app.string()}, dir.path() / "second.txt");
    EXPECT_EQ(second.waitFor(60), 2);
    const std::string said = readFile(dir.path() / "second.txt");
    const std::string in_use = "lumo: the database file " + link.string() +
                               " is in use by another lumo (process " +
                               std::to_string(first->pid()) + " holds its lock)";
    EXPECT_EQ(said.rfind(in_use, 0), 0u) << said;
    // Refused before its first session: SQLite keeps a write-ahead log per name of a hard link.
    EXPECT_FALSE(fs::exists(second_data / "lumo.sqlite-wal"));
    // The first goes on storing into its file.
    ASSERT_TRUE(FLQ::testing::sendOverLoopback(ports[0], lumotest::simpleDelivery(copy++), 100));
    EXPECT_TRUE(within(30, [&] { return lumotest::storedPositions(file) == 2 * (copy - 1); }))
        << readFile(dir.path() / "first.txt");
  }

  // A copy of the file is another database: a lumo runs on it beside the first.
  const fs::path copy_data = dir.path() / "copy";
  fs::create_directories(copy_data);
  fs::copy_file(file, copy_data / "lumo.sqlite");
  std::vector<int> copy_ports;
  auto beside = runOn(copy_data, "copy", copy_ports);
  ASSERT_NE(beside, nullptr) << readFile(dir.path() / "copy.txt");
  EXPECT_EQ(beside->terminateWithin(60), 0) << readFile(dir.path() / "copy.txt");
  EXPECT_EQ(first->terminateWithin(60), 0) << readFile(dir.path() / "first.txt");
}

// Two database operators of one description whose files are one file under two names: the
// description is refused, as two lumos on the file would be.
TEST(DatabaseFileLock, TwoNamesOfOneFileInOneDescriptionAreRefused) {
  ScratchDir dir("lumo-database-file-names");
  const fs::path data = dir.path() / "data";
  fs::create_directories(data);
  std::ofstream(data / "a.sqlite").flush();
  fs::create_hard_link(data / "a.sqlite", data / "b.sqlite");
  auto store = [](const char* name) {
    return std::string("      - {name: ") + name +
           ", kind: K, constants: {dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", "
           "dbName: " +
           name + ", dbSchema: lumo, dbUser: lumo, dbPassword: \"\"}}\n";
  };
  const fs::path app = dir.write("app.yaml", "dataDirectory: " + data.string() +
                                                 "\nprocessingElements:\n  - name: store\n"
                                                 "    operators:\n" +
                                                 store("a") + store("b"));
  LumoProcess migrate({"migrate", app.string()}, dir.path() / "stderr.txt");
  EXPECT_EQ(migrate.waitFor(60), 2);
  const std::string said = readFile(dir.path() / "stderr.txt");
  EXPECT_EQ(said.rfind("lumo: the database files " + (data / "a.sqlite").string() + " and " +
                           (data / "b.sqlite").string() + " are one file",
                       0),
            0u)
      << said;
  EXPECT_FALSE(fs::exists(data / "a.sqlite-wal"));
}

}  // namespace
