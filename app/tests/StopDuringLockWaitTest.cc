// A stop while lumo waits at start for another session's lock, with a lock time-out of a minute:
// SIGTERM during the first try (before anything is said) and during a later one ends lumo within
// about a second with status 0, on SQLite (a file in rollback-journal mode held through the
// switch to WAL, a file in WAL mode held while a migration is due) and on a throwaway PostgreSQL
// server (the schema migration lock held). The bound asserted is far below the lock time-out, not
// the second itself, so that a loaded machine does not fail it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "platform/database/testing/PostgresServer.h"

namespace {

namespace fs = std::filesystem;
using lumo::database::testing::PostgresServer;
using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::within;
using Clock = std::chrono::steady_clock;

constexpr char kVehicleRowType[] =
    "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
    "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>";

// Far below every lock time-out of the cases, far above a second.
constexpr double kStopBound_s = 10;
// How far into the first try the stop comes: a moment well inside its minute, by which the file's
// checkpointer has made its first passes (every 500 ms), as an operator's stop would find it.
constexpr double kIntoFirstTry_s = 2;

// The descriptors of process `pid` open on `file`.
std::vector<int> descriptorsOn(const std::string& pid, const fs::path& file) {
  std::vector<int> fds;
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + pid + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == file)
      fds.push_back(std::stoi(fd.path().filename()));
  }
  return fds;
}

// The test's own descriptors of `file` (its session holding the lock) are closed as lumo's
// process starts, so that a descriptor of it there is lumo's own.
void closedInLumo(const fs::path& file) {
  for (int fd : descriptorsOn("self", file)) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Whether lumo, as process `pid`, has a session of `file` open: beside the descriptor of its lock
// on the file, taken right after the description is read, it opens the file only once its
// database operators are being built, so from then on the start is in its first database step.
bool lumoHasOpen(pid_t pid, const fs::path& file) {
  std::error_code ec;
  const std::string id = std::to_string(pid);
  return fs::read_symlink("/proc/" + id + "/exe", ec) == fs::canonical(LUMO_BINARY) &&
         descriptorsOn(id, file).size() > 1;
}

class StopDuringLockWaitTest : public ::testing::Test {
 protected:
  StopDuringLockWaitTest()
      : dir_("lumo-stop-lock-wait-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    fs::create_directories(dir_.path() / "data");
  }

  fs::path file() const { return fs::canonical(dir_.path() / "data") / "lumo.sqlite"; }
  std::string log() const { return readFile(dir_.path() / "stderr.txt"); }

  // One database sink fed one row, on `db` (its backend settings) with a lock time-out of
  // `busy_s` seconds.
  fs::path describe(const std::string& db, double busy_s) {
    return dir_.write(
        "app.yaml",
        "name: waiting\ndataDirectory: data\nprocessingElements:\n"
        "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
        "      - {name: beacon, kind: Beacon, constants: {type: \"" +
            std::string(kVehicleRowType) +
            "\", iterations: \"1\"}}\n"
            "      - name: \"siriSink::siriDBSink\"\n"
            "        kind: \"siriSink::siriDBSink\"\n"
            "        constants: {" +
            db +
            ", dbName: lumo, dbSchema: lumo, dbUser: lumo, dbDaoClass: VehicleActivityDAO, "
            "dbDaoMethod: insert, dbLogStatus: \"false\", dbPoolMaxSize: \"1\", "
            "dbBusyTimeoutSeconds: \"" +
            std::to_string(busy_s) +
            "\"}\n"
            "streams:\n"
            "  - {from: beacon, to: \"siriSink::siriDBSink\"}\n");
  }

  // lumo on `description`; SIGTERM once `waits()` holds, and `into_s` seconds more; the seconds
  // from SIGTERM to exit, which must be with status 0.
  double stopWhile(const fs::path& description, const std::function<bool(pid_t)>& waits,
                   double into_s) {
    LumoProcess lumo(description, dir_.path() / "stderr.txt");
    if (!within(120, [&] { return waits(lumo.pid()); })) {
      ADD_FAILURE() << "lumo never got to the wait\n" << log();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(into_s));
    const Clock::time_point asked = Clock::now();
    const int status = lumo.terminateWithin(120);
    const double took_s = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(status, 0) << log();
    return took_s;
  }

  ScratchDir dir_;
};

struct SqliteCase {
  const char* name;
  // Takes the lock the start meets on the file at `path` and holds it in the session returned.
  std::function<std::unique_ptr<soci::session>(const fs::path&)> hold;
  // The stop comes during a later try (once the wait is said) rather than during the first.
  bool later_try;
  double busy_s;
};

std::unique_ptr<soci::session> rollbackJournalHeld(const fs::path& path) {
  auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(), "db=" + path.string());
  *s << "BEGIN EXCLUSIVE";
  *s << "CREATE TABLE loading (x INTEGER)";
  return s;
}

// A file in WAL mode at schema version 0: lumo's first session switches nothing, then waits for
// the write lock to migrate.
std::unique_ptr<soci::session> walHeldWithMigrationDue(const fs::path& path) {
  auto s = std::make_unique<soci::session>(*soci::factory_sqlite3(), "db=" + path.string());
  std::string mode;
  *s << "PRAGMA journal_mode=WAL", soci::into(mode);
  *s << "CREATE TABLE loading (x INTEGER)";
  *s << "BEGIN IMMEDIATE";
  *s << "INSERT INTO loading VALUES (1)";
  return s;
}

// The first try waits the whole lock time-out before the wait is said; a later try is a new
// session, which switches the file to WAL again. The later try's case takes a shorter time-out
// only so that the wait is said sooner.
TEST_F(StopDuringLockWaitTest, SqliteEndsWithinASecondDuringEveryTry) {
  const SqliteCase cases[] = {
      {"a file in rollback-journal mode held, the first try", rollbackJournalHeld, false, 60},
      {"a file in WAL mode held while a migration is due, the first try", walHeldWithMigrationDue,
       false, 60},
      {"a file in rollback-journal mode held, a later try", rollbackJournalHeld, true, 20},
  };
  for (const SqliteCase& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_.path() / "data");
    fs::create_directories(dir_.path() / "data");
    auto held = c.hold(dir_.path() / "data" / "lumo.sqlite");
    closedInLumo(file());
    const fs::path description = describe(
        "dbBackend: sqlite, dbHost: localhost, "
        "dbPort: \"5432\", dbPassword: \"\"",
        c.busy_s);
    const double took_s = stopWhile(
        description,
        [&](pid_t pid) {
          // A try's session is closed before the wait is said: a file open after that is a later
          // try's.
          return (!c.later_try || log().find("waiting at start for ") != std::string::npos) &&
                 lumoHasOpen(pid, file());
        },
        c.later_try ? 0 : kIntoFirstTry_s);
    *held << "ROLLBACK";
    EXPECT_GE(took_s, 0);
    EXPECT_LT(took_s, kStopBound_s) << log();
    if (!c.later_try) EXPECT_EQ(log().find("waiting at start for "), std::string::npos) << log();
  }
}

// The migration lock held by another session (a `lumo migrate` beside this lumo): the first
// session's wait for it is cancelled.
TEST_F(StopDuringLockWaitTest, PostgresEndsWithinASecondDuringTheFirstTry) {
  std::string why;
  const std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  auto session = [&] {
    return std::make_unique<soci::session>(
        *soci::factory_postgresql(),
        "host=127.0.0.1 port=" + server->portText() +
            " dbname=lumo user=lumo password=" + PostgresServer::kPassword);
  };
  auto held = session();
  *held << "SELECT pg_advisory_lock(x'6c756d6f5f736368'::bigint)";
  auto probe = session();
  const fs::path description =
      describe("dbBackend: postgresql, dbHost: 127.0.0.1, dbPort: \"" + server->portText() +
                   "\", dbPassword: " + PostgresServer::kPassword,
               60);
  const double took_s = stopWhile(
      description,
      [&](pid_t) {
        long long waiting = 0;
        *probe << "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted",
            soci::into(waiting);
        return waiting > 0;
      },
      kIntoFirstTry_s);
  *held << "SELECT pg_advisory_unlock_all()";
  EXPECT_GE(took_s, 0);
  EXPECT_LT(took_s, kStopBound_s) << log();
  EXPECT_EQ(log().find("waiting at start for "), std::string::npos) << log();
}

}  // namespace
