// lumo and a database it cannot write: a SQLite file of mode 0444 at start (lumo run as a user
// whom file modes bind) stops the start, naming the file and its mode; a PostgreSQL server turned
// read-only while lumo writes is an outage, waited out and said, every row stored once the server
// takes writes again, none refused.
#include <gtest/gtest.h>
#include <pwd.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/testing/ChildProcess.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::within;

constexpr char kVehicleRowType[] =
    "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
    "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>";

// `rows` vehicle rows, one every 2 ms, into the vehicle sink on the database `db` names.
std::filesystem::path describe(const ScratchDir& dir, int rows, const std::string& db) {
  return dir.write("app.yaml",
                   "name: notwritable\ndataDirectory: data\nprocessingElements:\n"
                   "  - name: feed\n    operators:\n"
                   "      - {name: beacon, kind: Beacon, constants: {type: \"" +
                       std::string(kVehicleRowType) + "\", period: \"0.002\", iterations: \"" +
                       std::to_string(rows) +
                       "\"}}\n"
                       "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
                       "      - name: \"siriSink::siriDBSink\"\n"
                       "        kind: \"siriSink::siriDBSink\"\n"
                       "        constants: {" +
                       db +
                       ", dbName: lumo, dbSchema: lumo, dbUser: lumo, dbDaoClass: "
                       "VehicleActivityDAO, dbDaoMethod: insert, dbLogStatus: \"false\", "
                       "dbPoolMaxSize: \"2\"}\n"
                       "streams:\n"
                       "  - {from: beacon, to: \"siriSink::siriDBSink\"}\n");
}

struct AsUser {
  int status;  // the exit status; -1 when ended by a signal, -2 when still running after 30 s
  std::string said;
};

// lumo with `args` run as `user`, its output in `dir`/lumo.txt.
AsUser runAs(const passwd& user, const ScratchDir& dir, const std::vector<std::string>& args) {
  // Opened by the child once it runs as that user.
  const std::string log = dir.write("lumo.txt", "").string();
  if (::chown(log.c_str(), user.pw_uid, user.pw_gid) != 0) return {-3, "cannot chown " + log};
  std::vector<std::string> argv{LUMO_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = lumo::testing::startChild(argv, {.log_path = log, .run_as = &user});
  if (pid <= 0) return {-3, "cannot start lumo"};
  int status = 0;
  const bool ended = within(30, [&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  return {!ended ? -2 : WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(log)};
}

// A data folder lumo's user cannot write (another user's, a read-only mount): run and migrate
// stop with status 2 saying so, with the folder, the user and the folder's mode, not as a lock
// that failed.
TEST(DatabaseNotWritable, ADataFolderItCannotWriteIsSaidSo) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and a user 'nobody' (root is not bound by file modes)";
  }
  ScratchDir dir("lumo-not-writable-folder");
  const auto description = describe(
      dir, 10, "dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbPassword: \"\"");
  const std::filesystem::path data = dir.path() / "data";
  std::filesystem::create_directories(data);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0755), 0);
  for (const char* command : {"run", "migrate"}) {
    SCOPED_TRACE(command);
    const AsUser r = runAs(*nobody, dir, {command, description.string()});
    EXPECT_EQ(r.status, 2) << r.said;
    EXPECT_NE(r.said.find("lumo: the data folder " + data.string() +
                          " is not writable by lumo's user (uid " +
                          std::to_string(nobody->pw_uid) + "): mode 0755, owner uid 0"),
              std::string::npos)
        << r.said;
    EXPECT_EQ(r.said.find("cannot lock"), std::string::npos) << r.said;
  }
}

// A file restored from a backup, or copied by another user, with mode 0444 in a data folder that
// lumo's user owns: the start stops with status 2 and says which file and its mode, where lumo
// used to run and count every row as refused.
TEST(DatabaseNotWritable, AFileOfMode0444StopsTheStartNamingIt) {
  const passwd* nobody = ::getpwnam("nobody");
  if (::geteuid() != 0 || nobody == nullptr) {
    GTEST_SKIP() << "needs root and a user 'nobody' (root is not bound by file modes)";
  }
  ScratchDir dir("lumo-not-writable-file");
  const auto description = describe(
      dir, 200, "dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbPassword: \"\"");
  LumoProcess migrate({"migrate", description.string()}, dir.path() / "migrate.txt");
  ASSERT_EQ(migrate.waitFor(60), 0) << readFile(dir.path() / "migrate.txt");

  const std::filesystem::path data = dir.path() / "data";
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
    ASSERT_EQ(::chown(entry.path().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  }
  ASSERT_EQ(::chown(data.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
  const std::string file = (data / "lumo.sqlite").string();
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);

  const AsUser r = runAs(*nobody, dir, {"run", description.string()});
  const std::string& said = r.said;
  ASSERT_NE(r.status, -2) << "still running after 30 s\n" << said;
  EXPECT_EQ(r.status, 2) << said;
  EXPECT_NE(said.find("lumo: "), std::string::npos) << said;
  EXPECT_NE(said.find("the database file " + file + " is not writable by lumo's user"),
            std::string::npos)
      << said;
  EXPECT_NE(said.find("mode 0444"), std::string::npos) << said;
}

// The server made read-only while lumo writes (a fail-over to a standby, an administrator's
// default_transaction_read_only): each write fails with "cannot execute ... in a read-only
// transaction" (25006), which no row is at fault for. The rows are held and the outage said once
// each way; once the server takes writes again every row is stored, none refused.
TEST(DatabaseNotWritable, AServerTurnedReadOnlyIsAnOutageAndCostsNoRow) {
  std::string why;
  auto server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  ScratchDir dir("lumo-read-only-server");
  constexpr int kRows = 3000;
  const auto description =
      describe(dir, kRows,
               "dbBackend: postgresql, dbHost: 127.0.0.1, dbPort: \"" + server->portText() +
                   "\", dbPassword: " + PostgresServer::kPassword);
  auto session = std::make_unique<soci::session>(
      *soci::factory_postgresql(),
      "host=127.0.0.1 port=" + server->portText() +
          " dbname=lumo user=lumo password=" + PostgresServer::kPassword);
  // Its own setting outlives the server's, so that this session can turn it back.
  *session << "SET default_transaction_read_only = off";
  auto stored = [&] {
    long long n = -1;
    try {
      *session << "SELECT COUNT(*) FROM lumo.vehicle_activity", soci::into(n);
    } catch (const soci::soci_error&) {
      // not created yet
    }
    return n;
  };
  const auto log = dir.path() / "stderr.txt";
  LumoProcess lumo(description, log);
  ASSERT_TRUE(within(30, [&] { return stored() > 100; })) << readFile(log);
  *session << "ALTER SYSTEM SET default_transaction_read_only = on";
  *session << "SELECT pg_reload_conf()";
  ASSERT_TRUE(within(30, [&] {
    return readFile(log).find("database unavailable") != std::string::npos;
  })) << readFile(log);
  const long long during = stored();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_EQ(stored(), during) << "rows stored while the server refused writes";
  *session << "ALTER SYSTEM RESET default_transaction_read_only";
  *session << "SELECT pg_reload_conf()";
  ASSERT_EQ(lumo.waitFor(60), 0) << readFile(log);
  const std::string said = readFile(log);
  EXPECT_EQ(stored(), kRows) << said;
  EXPECT_NE(said.find("nRowsRefused=0"), std::string::npos) << said;
  EXPECT_EQ(occurrences(said, "database unavailable"), 1u) << said;
  EXPECT_NE(said.find("read-only transaction"), std::string::npos) << said;
  EXPECT_EQ(occurrences(said, "database reachable again"), 1u) << said;
}

}  // namespace
