// `lumo migrate`: the schema of the description's databases made without starting anything, on
// SQLite and on a throwaway PostgreSQL server; a second run changes nothing; a database that cannot
// be reached or used gives exit status 2 and the reason; another session's migration is waited out.
// The PostgreSQL cases skip only where PostgreSQL's server programs are not installed; where they
// are, a server that does not start fails them, so that a fault of lumo migrate on PostgreSQL
// cannot pass as a skip.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "platform/database/DataSource.h"
#include "platform/database/Schema.h"
#include "platform/database/testing/PostgresServer.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumotest::ScratchDir;

struct Db {
  std::string backend;
  std::string host;
  std::string port;
  std::string password;
  std::string schema = "migtest";
};

// Two database operators on one database, as in app/lumo.yaml, and one without database settings:
// the database is migrated once.
std::string description(const Db& db) {
  std::string text = R"(name: migrate
dataDirectory: data
processingElements:
  - name: db
    operators:
      - name: links
        kind: "com.orvik.qrl.pendar.lumo.util::JDBCSource"
        constants: {DB, dbDaoClass: SpatialReferenceDAO, dbDaoMethod: stopLink}
      - name: calls
        kind: "com.orvik.qrl.pendar.lumo.util::JDBCExecutor"
        constants: {DB, dbDaoClass: ProductionTimetableDAO, dbDaoMethod: selectDatedCalls,
                    serialize: "true"}
      - {name: beacon, kind: Beacon, constants: {type: "tuple<int64 value>", iterations: "1"}}
)";
  const std::string settings =
      "dbBackend: " + db.backend + ", dbHost: \"" + db.host + "\", dbPort: \"" + db.port +
      "\", dbName: lumo, dbSchema: " + db.schema + ", dbUser: lumo, dbPassword: \"" + db.password +
      "\", dbPoolMaxSize: \"1\"";
  for (std::size_t at = text.find("DB,"); at != std::string::npos; at = text.find("DB,", at)) {
    text.replace(at, 2, settings);
  }
  return text;
}

struct Result {
  int status;
  std::string output;  // standard output and standard error
};

Result migrate(const std::filesystem::path& description_file) {
  const std::string command =
      std::string(LUMO_BINARY) + " migrate '" + description_file.string() + "' 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  Result r{-1, ""};
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) r.output += buffer;
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::size_t lines(const std::string& text) {
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Tables of every kind of data: the timetable lumo reads and the refresh results it writes.
void expectSchema(const Db& db, const std::filesystem::path& data_directory) {
  lumo::database::ConnectionUrl url{db.host, db.port, "lumo", db.schema};
  lumo::database::DataSourceOptions options;
  options.backend = db.backend;
  options.data_directory = data_directory.string();
  options.user = "lumo";
  options.password = lumo::database::Secret(db.password);
  auto session = lumo::database::DataSource::resolve(url, options).connect();
  EXPECT_EQ(lumo::database::Schema::storedVersion(*session), lumo::database::Schema::kVersion);
  for (const char* table : {"dated_call", "refresh_result", "vehicle_activity"}) {
    SCOPED_TRACE(table);
    int rows = -1;
    EXPECT_NO_THROW((*session << "SELECT COUNT(*) FROM " + std::string(table), soci::into(rows)));
    EXPECT_EQ(rows, 0);
  }
}

void migrateTwice(const Db& db, const std::string& test) {
  ScratchDir dir("lumo-migrate-" + test);
  const auto file = dir.write("app.yaml", description(db));
  const Result first = migrate(file);
  ASSERT_EQ(first.status, 0) << first.output;
  EXPECT_EQ(lines(first.output), 1u) << first.output;
  EXPECT_NE(
      first.output.find("schema version 0 -> " + std::to_string(lumo::database::Schema::kVersion)),
      std::string::npos)
      << first.output;
  expectSchema(db, dir.path() / "data");

  const Result second = migrate(file);
  ASSERT_EQ(second.status, 0) << second.output;
  const std::string v = std::to_string(lumo::database::Schema::kVersion);
  EXPECT_NE(second.output.find("schema version " + v + " -> " + v), std::string::npos)
      << second.output;
  for (const Result& r : {first, second}) {
    if (!db.password.empty()) {
      EXPECT_EQ(r.output.find(db.password), std::string::npos) << r.output;
    }
  }
  expectSchema(db, dir.path() / "data");
}

TEST(MigrateTest, SqliteSchemaInTheDataDirectoryOnceAndNoOpAfter) {
  migrateTwice({"sqlite", "localhost", "5432", ""}, "sqlite");
}

TEST(MigrateTest, PostgresqlSchemaOnceAndNoOpAfter) {
  std::string why;
  const auto server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  migrateTwice({"postgresql", "127.0.0.1", server->portText(), PostgresServer::kPassword},
               "postgresql");
}

// The operations-center sink's database, under the settings of every database operator (merged
// from a shared mapping) and under its older kyvDb* names, is migrated like the others.
TEST(MigrateTest, OperationsCenterSinkDatabaseUnderEitherNames) {
  const std::string head = R"(name: migrate
dataDirectory: data
processingElements:
  - name: ops
    operators:
      - name: KyvDBSink
        kind: KyvDBSink
        constants:
)";
  const std::string window =
      "          kyvDbTraceLevel: info\n          kyvWindowValueA: \"1\"\n"
      "          kyvWindowValueB: \"1\"\n";
  struct Case {
    std::string name, settings;
  };
  const Case cases[] = {
      {"merged standard names",
       "          <<: &db {dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbName: kyv,\n"
       "                   dbSchema: migtest, dbUser: lumo, dbPassword: \"\"}\n"
       "          dbPoolMaxSize: \"1\"\n"},
      {"older names",
       "          dbBackend: sqlite\n          kyvDbHost: localhost\n"
       "          kyvDbPort: \"5432\"\n          kyvDbName: kyv\n          kyvDbUser: lumo\n"
       "          kyvDbPassword: \"\"\n          kyvDbPoolMaxSize: \"1\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir("lumo-migrate-kyv");
    const std::string text = head + c.settings + window;
    const Result r = migrate(dir.write("app.yaml", text));
    ASSERT_EQ(r.status, 0) << r.output << text;
    EXPECT_NE(r.output.find("kyv.sqlite: schema version 0 -> "), std::string::npos) << r.output;
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "data" / "kyv.sqlite"));
  }
}

// Another session's migration holds the migration lock (a lumo starting on another data folder,
// another `lumo migrate`): lumo migrate waits for it past its lock time-out (10 s), said once, and
// migrates once the lock is released; a stop during the wait ends it at once, nothing migrated.
TEST(MigrateTest, BesideAnotherMigrationOnPostgresqlWaitsUntilItEnds) {
  std::string why;
  const auto server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  ScratchDir dir("lumo-migrate-beside");
  const Db db{"postgresql", "127.0.0.1", server->portText(), PostgresServer::kPassword};
  const auto file = dir.write("app.yaml", description(db));
  auto session = [&] {
    return std::make_unique<soci::session>(
        *soci::factory_postgresql(),
        "host=127.0.0.1 port=" + server->portText() +
            " dbname=lumo user=lumo password=" + PostgresServer::kPassword);
  };
  auto held = session();
  *held << "SELECT pg_advisory_lock(x'6c756d6f5f736368'::bigint)";
  auto probe = session();
  auto version = [&] {
    int v = -1;
    soci::indicator ind = soci::i_null;
    try {
      *probe << "SELECT MAX(version) FROM migtest.lumo_schema_version", soci::into(v, ind);
    } catch (const soci::soci_error&) {
      return 0;  // no table yet
    }
    return ind == soci::i_ok ? v : 0;
  };
  const std::filesystem::path errors = dir.path() / "stderr.txt";
  const std::string said = "waiting for a lock another session holds";
  {
    SCOPED_TRACE("a stop during the wait");
    lumotest::LumoProcess lumo({"migrate", file.string()}, errors);
    ASSERT_TRUE(lumotest::within(60, [&] {
      long long waiting = 0;
      *probe << "SELECT COUNT(*) FROM pg_locks WHERE locktype = 'advisory' AND NOT granted",
          soci::into(waiting);
      return waiting > 0;
    })) << lumotest::readFile(errors);
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_NE(lumo.terminateWithin(5), -2) << lumotest::readFile(errors);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(version(), 0);
  }
  {
    SCOPED_TRACE("the lock released");
    lumotest::LumoProcess lumo({"migrate", file.string()}, errors);
    ASSERT_TRUE(lumotest::within(60, [&] {
      return lumotest::readFile(errors).find(said) != std::string::npos;
    })) << lumotest::readFile(errors);
    EXPECT_EQ(lumo.waitFor(1), -2) << lumotest::readFile(errors);
    *held << "SELECT pg_advisory_unlock_all()";
    EXPECT_EQ(lumo.waitFor(30), 0) << lumotest::readFile(errors);
    const std::string text = lumotest::readFile(errors);
    EXPECT_EQ(lumotest::occurrences(text, said), 1u) << text;
    EXPECT_EQ(lumotest::occurrences(text, "the wait for another session's lock ended after "), 1u)
        << text;
    EXPECT_EQ(text.find(PostgresServer::kPassword), std::string::npos) << text;
    EXPECT_EQ(version(), lumo::database::Schema::kVersion);
  }
}

// Two lumo migrate at once (each on its own data folder) on a schema that does not exist yet, or
// exists without a table, again and again on a new one: the schema and the version table are made
// under the migration lock, so neither meets the other's half-made catalogue rows, and both end at
// the current version.
TEST(MigrateTest, TwoAtOnceOnANewPostgresqlSchemaBothSucceed) {
  std::string why;
  const auto server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  soci::session admin(*soci::factory_postgresql(),
                      "host=127.0.0.1 port=" + server->portText() +
                          " dbname=lumo user=lumo password=" + PostgresServer::kPassword);
  constexpr int kTries = 24;
  ScratchDir dir("lumo-migrate-two-at-once");
  for (int t = 0; t < kTries; ++t) {
    const bool made = t % 2 == 1;
    SCOPED_TRACE("try " + std::to_string(t) + (made ? ", the schema made empty before" : ""));
    const Db db{"postgresql", "127.0.0.1", server->portText(), PostgresServer::kPassword,
                "fresh" + std::to_string(t)};
    if (made) admin << "CREATE SCHEMA " + db.schema;
    std::vector<std::unique_ptr<lumotest::LumoProcess>> both;
    std::vector<std::filesystem::path> errors;
    for (const char* who : {"a", "b"}) {
      std::filesystem::create_directories(dir.path() / who);
      const auto file = dir.write(std::string(who) + "/app.yaml", description(db));
      errors.push_back(dir.path() / who / "out.txt");
      both.push_back(std::make_unique<lumotest::LumoProcess>(
          std::vector<std::string>{"migrate", file.string()}, errors.back()));
    }
    for (std::size_t i = 0; i < both.size(); ++i) {
      EXPECT_EQ(both[i]->waitFor(60), 0) << lumotest::readFile(errors[i]);
    }
    expectSchema(db, dir.path() / "a" / "data");
  }
}

// lumo migrate started with SIGINT or SIGTERM inherited ignored (a script's `cmd &` hands SIGINT on
// so, `trap '' TERM` SIGTERM), while it waits for another process's write lock on the SQLite file:
// the stop ends it at once with status 2 and says so; nothing is migrated.
TEST(MigrateTest, AStopInheritedIgnoredEndsTheWaitForALock) {
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir dir("lumo-migrate-ignored");
    const auto file = dir.write("app.yaml", description({"sqlite", "localhost", "5432", ""}));
    std::filesystem::create_directories(dir.path() / "data");
    soci::session holder(*soci::factory_sqlite3(),
                         "db=\"" + (dir.path() / "data" / "lumo.sqlite").string() + "\"");
    holder << "PRAGMA journal_mode=WAL";
    holder << "BEGIN IMMEDIATE";
    holder << "CREATE TABLE held (x INTEGER)";
    const std::filesystem::path errors = dir.path() / "out.txt";
    lumotest::LumoProcess lumo({"migrate", file.string()}, errors, {}, {sig});
    ASSERT_TRUE(lumotest::within(60, [&] {
      return lumotest::readFile(errors).find("waiting for a lock another session holds") !=
             std::string::npos;
    })) << lumotest::readFile(errors);
    kill(lumo.pid(), sig);
    EXPECT_EQ(lumo.waitFor(5), 2) << lumotest::readFile(errors);
    EXPECT_NE(lumotest::readFile(errors).find(std::string("lumo: received ") + strsignal(sig) +
                                              ": stopped"),
              std::string::npos)
        << lumotest::readFile(errors);
    holder << "ROLLBACK";
    long long tables = -1;
    holder << "SELECT COUNT(*) FROM sqlite_master", soci::into(tables);
    EXPECT_EQ(tables, 0);
  }
}

// A status of 2, the reason, and neither the password nor a migrated database.
void expectRefused(const Result& r, const std::string& reason, const std::string& password) {
  EXPECT_EQ(r.status, 2) << r.output;
  EXPECT_NE(r.output.find(reason), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find(password), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("schema version"), std::string::npos) << r.output;
}

TEST(MigrateTest, UnreachablePostgresqlGivesStatusTwoAndTheReason) {
  std::string why;
  const auto server = PostgresServer::start(&why);
  if (!server && !PostgresServer::installed()) GTEST_SKIP() << why;
  ASSERT_NE(server, nullptr) << why;
  server->stop();
  ScratchDir dir("lumo-migrate-unreachable");
  const Db db{"postgresql", "127.0.0.1", server->portText(), PostgresServer::kPassword};
  expectRefused(migrate(dir.write("app.yaml", description(db))),
                "database postgresql 127.0.0.1:" + server->portText() +
                    "/lumo schema migtest user lumo unusable: ",
                PostgresServer::kPassword);
}

TEST(MigrateTest, UnknownBackendGivesStatusTwoNamingTheOperator) {
  ScratchDir dir("lumo-migrate-backend");
  const Db db{"oracle", "localhost", "5432", "s3cret-pw"};
  expectRefused(migrate(dir.write("app.yaml", description(db))),
                "app.yaml:6: operator 'links': unknown database backend 'oracle'", "s3cret-pw");
}

}  // namespace
