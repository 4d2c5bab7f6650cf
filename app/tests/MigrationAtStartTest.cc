// A version-4 SQLite file of some size upgraded by lumo: a stop during the migration at start ends
// it rolled back within the stop's grace and says that the next start migrates again; a disk too
// small for the migration is refused before it starts, by `lumo migrate` and at start alike, with
// the disk needed and free. Each time the file stays at version 4, and a later `lumo migrate`
// completes.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "app/tests/LumoProcess.h"
#include "app/tests/SqliteCount.h"
#include "platform/database/testing/Version4File.h"

namespace {

namespace fs = std::filesystem;
using lumotest::countRows;
using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

constexpr double kGraceSeconds = 5;

// A vehicle-activity sink on the data folder's lumo.sqlite, fed by a Beacon.
std::string description() {
  return "name: upgrade\ndataDirectory: data\nprocessingElements:\n"
         "  - name: feed\n    operators:\n"
         "      - name: beacon\n        kind: Beacon\n        constants: {type: \"tuple<timestamp "
         "recordTime,timestamp validTime,ustring datedVehicleJourneyRef,float64 longitude,float64 "
         "latitude,rstring delay,ustring vehicle,rstring atStop>\"}\n"
         "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
         "      - name: \"siriSink::siriDBSink\"\n        kind: \"siriSink::siriDBSink\"\n"
         "        constants: {dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbName: lumo,"
         " dbSchema: lumo, dbUser: lumo, dbPassword: \"\", dbDaoClass: VehicleActivityDAO,"
         " dbDaoMethod: insert, dbLogStatus: \"false\", dbPoolMaxSize: \"1\","
         " dbShutdownGraceSeconds: \"" +
         std::to_string(static_cast<int>(kGraceSeconds)) +
         "\"}\n"
         "streams:\n  - {from: beacon, to: \"siriSink::siriDBSink\"}\n";
}

struct Migrated {
  int status;
  std::string output;
};

// `lumo migrate`, its standard output and error.
Migrated migrate(const fs::path& app) {
  const std::string command = std::string(LUMO_BINARY) + " migrate '" + app.string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  Migrated m{-1, ""};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) m.output += buffer;
  const int status = ::pclose(pipe);
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return m;
}

// The file at version 4 with its `messages` routing messages.
void expectVersion4(const fs::path& file, long long messages) {
  EXPECT_EQ(countRows(file, "lumo_schema_version WHERE version > 4"), 0);
  EXPECT_EQ(countRows(file, "lumo_schema_version WHERE version = 4"), 1);
  EXPECT_EQ(countRows(file, "kyv_routing_message"), messages);
}

// A later `lumo migrate` takes it to the current version with every row.
void expectMigrateCompletes(const fs::path& app, const fs::path& file, long long messages) {
  const Migrated m = migrate(app);
  EXPECT_EQ(m.status, 0) << m.output;
  EXPECT_NE(m.output.find("schema version 4 -> 6"), std::string::npos) << m.output;
  EXPECT_EQ(countRows(file, "kyv_routing_message"), messages);
  EXPECT_EQ(countRows(file, "journey_trajectory"), messages);
}

long long fileSize(const fs::path& p) {
  std::error_code ec;
  const auto size = fs::file_size(p, ec);
  return ec ? 0 : static_cast<long long>(size);
}

// SIGTERM once the routing messages are being copied (the log has grown past a slice); about
// 225 MB, a few seconds of copying.
TEST(MigrationAtStart, AStopDuringItRollsBackAndEndsLumoWithinTheGrace) {
  constexpr long long kMessages = 100000;
  ScratchDir dir("lumo-migration-stop");
  const fs::path file = dir.path() / "data" / "lumo.sqlite";
  fs::create_directories(file.parent_path());
  lumo::database::testing::makeVersion4File(file.string(), kMessages);
  const fs::path app = dir.write("app.yaml", description());
  const fs::path err = dir.path() / "run.txt";
  LumoProcess lumo(app, err);
  ASSERT_TRUE(lumotest::within(120, [&] {
    return readFile(err).find("siriSink::siriDBSink: database sqlite " + file.string() +
                              ": migrating the schema from version 4 to 6") != std::string::npos &&
           fileSize(file.string() + "-wal") > (32 << 20);
  })) << readFile(err);
  const auto stopped = std::chrono::steady_clock::now();
  kill(lumo.pid(), SIGTERM);
  const int status = lumo.waitFor(kGraceSeconds);
  std::cout << "SIGTERM during the migration at start: lumo ended "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count()
            << " s later\n";
  const std::string log = readFile(err);
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("the schema migration to version 5 was stopped by the shutdown request "
                     "after "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("rolled back: the database stays at version 4, and the next start (or lumo "
                     "migrate) migrates it again"),
            std::string::npos)
      << log;
  expectVersion4(file, kMessages);
  expectMigrateCompletes(app, file, kMessages);
}

// A tmpfs of its own for the data folder, unmounted with the object; `mounted()` false where this
// process may not mount one.
class SmallDisk {
 public:
  SmallDisk(const fs::path& at, long long bytes) : at_(at) {
    fs::create_directories(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size(bytes).c_str()) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  bool resize(long long bytes) {
    return ::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT, size(bytes).c_str()) == 0;
  }

 private:
  static std::string size(long long bytes) { return "size=" + std::to_string(bytes / 1024) + "k"; }
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

// The data folder on a disk 1.3 times the file: `lumo migrate` and `lumo run` alike refuse before
// the migration starts, with status 2, naming the one version that copies, the disk needed and
// free; the file is left at version 4 without a log grown by the copy. Then the disk is made
// larger and `lumo migrate` completes.
TEST(MigrationAtStart, ADiskTooSmallIsRefusedBeforeTheMigrationStarts) {
  constexpr long long kMessages = 40000;
  ScratchDir dir("lumo-migration-disk");
  const fs::path made = dir.path() / "made.sqlite";
  lumo::database::testing::makeVersion4File(made.string(), kMessages);
  const long long size = fileSize(made);
  SmallDisk disk(dir.path() / "data", size * 13 / 10);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a tmpfs for the data folder: " << disk.why();
  const fs::path file = dir.path() / "data" / "lumo.sqlite";
  fs::copy_file(made, file);
  const fs::path app = dir.write("app.yaml", description());
  const std::string refusal = "database sqlite " + file.string() +
                              " unusable: the migration to schema version 5 needs up to ";
  auto expectRefused = [&](const std::string& output) {
    EXPECT_NE(output.find(refusal), std::string::npos) << output;
    EXPECT_NE(output.find(" MB of free disk in " + file.parent_path().string() + ", and "),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" MB are free there: the database stays at version 4"), std::string::npos)
        << output;
    EXPECT_EQ(output.find("database or disk is full"), std::string::npos) << output;
    expectVersion4(file, kMessages);
    // Nothing was copied: the log holds no more than a few pages.
    EXPECT_LT(fileSize(file.string() + "-wal"), 1 << 20);
  };

  const Migrated refused = migrate(app);
  EXPECT_EQ(refused.status, 2) << refused.output;
  expectRefused(refused.output);

  const fs::path err = dir.path() / "run.txt";
  LumoProcess run(app, err);
  const int status = run.wait();
  const std::string log = readFile(err);
  EXPECT_EQ(status, 2) << log;
  expectRefused(log);

  ASSERT_TRUE(disk.resize(size * 3));
  expectMigrateCompletes(app, file, kMessages);
}

}  // namespace
