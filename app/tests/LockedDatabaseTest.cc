// lumo writing into a table that another session holds locked (a migration, VACUUM FULL, a
// forgotten transaction), on SQLite and on a throwaway PostgreSQL server: a lock released after a
// while costs no row and one line each way; a lock held through SIGTERM ends lumo within the
// shutdown grace, and the rows it cost are named on standard error and in the exit status, but
// for the day's refresh, which the next start runs again.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "app/tests/LumoProcess.h"
#include "platform/database/testing/PostgresServer.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumotest::LumoProcess;
using lumotest::occurrences;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::within;
using Clock = std::chrono::steady_clock;

constexpr char kVehicleRowType[] =
    "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
    "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>";

// What a stop while a query operator waits for a lock gives: the exit status, how long it took
// from SIGTERM, and the log with standard error.
struct QueryStop {
  int status;
  double took_s;
  std::string text;
};

class LockedDatabaseTest : public ::testing::TestWithParam<const char*> {
 protected:
  LockedDatabaseTest()
      : dir_("lumo-locked-" + std::string(GetParam()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name()) {}

  void SetUp() override {
    if (sqlite()) return;
    std::string why;
    server_ = PostgresServer::start(&why);
    if (!server_ && !PostgresServer::installed()) GTEST_SKIP() << why;
    ASSERT_NE(server_, nullptr) << why;
  }

  bool sqlite() const { return std::string(GetParam()) == "sqlite"; }

  // A Beacon of vehicle rows (`iterations` of them, endless when empty) every `period` seconds
  // into the vehicle sink in a processing element of its own, and into a tap beside it.
  std::filesystem::path describe(const std::string& iterations, const std::string& sink) {
    const std::string count = iterations.empty() ? "" : ", iterations: \"" + iterations + "\"";
    const std::string db =
        sqlite() ? "dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbPassword: \"\""
                 : "dbBackend: postgresql, dbHost: 127.0.0.1, dbPort: \"" + server_->portText() +
                       "\", dbPassword: " + PostgresServer::kPassword;
    return dir_.write(
        "app.yaml",
        "name: locked\ndataDirectory: data\nprocessingElements:\n"
        "  - name: feed\n    operators:\n"
        "      - {name: beacon, kind: Beacon, constants: {type: \"" +
            std::string(kVehicleRowType) + "\", period: \"0.002\"" + count +
            "}}\n"
            "      - {name: tap, kind: FileSink, constants: {file: tap.csv}}\n"
            "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
            "      - name: \"siriSink::siriDBSink\"\n"
            "        kind: \"siriSink::siriDBSink\"\n"
            "        constants: {" +
            db +
            ", dbName: lumo, dbSchema: lumo, dbUser: lumo, dbDaoClass: VehicleActivityDAO, "
            "dbDaoMethod: insert, dbLogStatus: \"false\", dbPoolMaxSize: \"2\", " +
            sink +
            "}\n"
            "streams:\n"
            "  - {from: beacon, to: \"siriSink::siriDBSink\"}\n"
            "  - {from: beacon, to: tap}\n");
  }

  std::unique_ptr<soci::session> session() {
    if (sqlite()) {
      auto s = std::make_unique<soci::session>(
          *soci::factory_sqlite3(), "db=" + (dir_.path() / "data" / "lumo.sqlite").string());
      *s << "PRAGMA busy_timeout=60000";
      return s;
    }
    auto s = std::make_unique<soci::session>(
        *soci::factory_postgresql(),
        "host=127.0.0.1 port=" + server_->portText() +
            " dbname=lumo user=lumo password=" + PostgresServer::kPassword);
    *s << "SET search_path TO lumo";
    return s;
  }
  long long stored() {
    long long n = -1;
    try {
      *session() << "SELECT COUNT(*) FROM vehicle_activity", soci::into(n);
    } catch (const soci::soci_error&) {
      // not created yet
    }
    return n;
  }
  // Takes the lock another writer would hold: SQLite's write lock, or the table's on PostgreSQL.
  std::unique_ptr<soci::session> lock() {
    auto s = session();
    if (sqlite()) {
      *s << "BEGIN IMMEDIATE";
    } else {
      *s << "BEGIN";
      *s << "LOCK TABLE vehicle_activity IN ACCESS EXCLUSIVE MODE";
    }
    return s;
  }
  long long tapped() {
    const std::string csv = readFile(dir_.path() / "data" / "tap.csv");
    return static_cast<long long>(std::count(csv.begin(), csv.end(), '\n'));
  }
  std::string log() { return readFile(dir_.path() / "stderr.txt"); }
  QueryStop stopWhileQueryWaits(const std::string& dao, const std::string& method,
                                const std::string& type, const std::string& attrs,
                                const std::string& table);

  ScratchDir dir_;
  std::unique_ptr<PostgresServer> server_;
};

// Blocked for a few seconds, a write becomes the usual outage: said once each way, every row kept.
TEST_P(LockedDatabaseTest, LockReleasedAfterAWhileCostsNoRowAndALineEachWay) {
  LumoProcess lumo(describe("3000", "dbBusyTimeoutSeconds: \"1\""), dir_.path() / "stderr.txt");
  ASSERT_TRUE(within(30, [&] { return stored() > 100; })) << log();
  auto held = lock();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  *held << "COMMIT";
  held.reset();
  ASSERT_EQ(lumo.waitFor(60), 0) << log();
  EXPECT_EQ(stored(), 3000);
  EXPECT_EQ(occurrences(log(), "database unavailable"), 1u) << log();
  EXPECT_EQ(occurrences(log(), "database reachable again"), 1u) << log();
  EXPECT_EQ(occurrences(log(), " lost"), 0u) << log();
}

// A lock that outlasts the grace: the writer's wait is cut, or its statement cancelled, at the
// grace's end; lumo ends then with status 1 and the rows lost counted per table, and every row the
// tap saw is either stored or counted.
TEST_P(LockedDatabaseTest, LockHeldThroughSigtermEndsWithinTheGraceAndCountsTheLoss) {
  constexpr double kGrace_s = 6;  // past the 5 s of the stop's progress lines
  LumoProcess lumo(describe("", "dbBusyTimeoutSeconds: \"60\", dbShutdownGraceSeconds: \"6\""),
                   dir_.path() / "stderr.txt");
  ASSERT_TRUE(within(30, [&] { return stored() > 100; })) << log();
  auto held = lock();
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const Clock::time_point asked = Clock::now();
  const int status = lumo.terminateWithin(kGrace_s + 20);
  const double took_s = std::chrono::duration<double>(Clock::now() - asked).count();
  *held << "ROLLBACK";
  held.reset();
  ASSERT_NE(status, -2) << "still running " << took_s << " s after SIGTERM\n" << log();
  EXPECT_EQ(status, 1) << log();
  EXPECT_GE(took_s, kGrace_s - 1);
  std::smatch m;
  const std::string text = log();
  ASSERT_TRUE(std::regex_search(text, m,
                                std::regex("lumo: the stop lost records accepted but not stored: "
                                           "vehicle_activity ([0-9]+)\n")))
      << text;
  const long long lost = std::stoll(m[1]);
  EXPECT_GT(lost, 0);
  EXPECT_EQ(stored() + lost, tapped());
  EXPECT_NE(text.find("nRowsLost=" + std::to_string(lost)), std::string::npos) << text;
  EXPECT_EQ(occurrences(text, "rows lost"), 1u) << text;
  EXPECT_NE(text.find("nRowsRefused=0"), std::string::npos) << text;
  EXPECT_NE(text.find("operators still at work: siriSink::siriDBSink"), std::string::npos) << text;
}

// A JDBCExecutor named "refresh" running `dao`/`method` on records of `type` from a Beacon (with
// `attrs`, its attr.NAME constants), held at SIGTERM by another session's lock on `table` once
// `table` has a row, the grace 6 s.
QueryStop LockedDatabaseTest::stopWhileQueryWaits(const std::string& dao, const std::string& method,
                                                  const std::string& type, const std::string& attrs,
                                                  const std::string& table) {
  constexpr double kGrace_s = 6;
  const std::string db =
      sqlite() ? "dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbPassword: \"\""
               : "dbBackend: postgresql, dbHost: 127.0.0.1, dbPort: \"" + server_->portText() +
                     "\", dbPassword: " + PostgresServer::kPassword;
  const auto description = dir_.write(
      "app.yaml",
      "name: locked\ndataDirectory: data\nprocessingElements:\n"
      "  - name: feed\n    operators:\n"
      "      - {name: beacon, kind: Beacon, constants: {type: \"" +
          type + "\", " + attrs +
          "period: \"0.2\"}}\n"
          "  - name: store\n    libraries: [shape-builder]\n    operators:\n"
          "      - name: refresh\n"
          "        kind: \"com.orvik.qrl.pendar.lumo.util::JDBCExecutor\"\n"
          "        outputs: 2\n"
          "        constants: {" +
          db + ", dbName: lumo, dbSchema: lumo, dbUser: lumo, dbDaoClass: " + dao +
          ", dbDaoMethod: " + method +
          ", dbPoolMaxSize: \"1\", serialize: \"true\", "
          "dbWaitSeconds: \"86400\", dbBusyTimeoutSeconds: \"60\", "
          "dbShutdownGraceSeconds: \"6\"}\n"
          "      - {name: answers, kind: FileSink, constants: {file: answers.csv, flush: \"1\"}}\n"
          "      - {name: statuses, kind: FileSink, constants: {file: statuses.csv, flush: "
          "\"1\"}}\n"
          "streams:\n"
          "  - {from: beacon, to: refresh}\n"
          "  - {from: refresh.0, to: answers}\n"
          "  - {from: refresh.1, to: statuses}\n");
  LumoProcess lumo(description, dir_.path() / "stderr.txt");
  EXPECT_TRUE(within(30, [&] {
    long long n = 0;
    try {
      *session() << "SELECT COUNT(*) FROM " + table, soci::into(n);
    } catch (const soci::soci_error&) {
      // not created yet
    }
    return n > 0;
  })) << log();
  auto held = session();
  if (sqlite()) {
    *held << "BEGIN IMMEDIATE";
  } else {
    *held << "BEGIN";
    *held << "LOCK TABLE " + table + " IN ACCESS EXCLUSIVE MODE";
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));  // records wait behind the first
  const Clock::time_point asked = Clock::now();
  const int status = lumo.terminateWithin(kGrace_s + 20);
  const double took_s = std::chrono::duration<double>(Clock::now() - asked).count();
  *held << "ROLLBACK";
  held.reset();
  EXPECT_NE(status, -2) << "still running " << took_s << " s after SIGTERM\n" << log();
  EXPECT_GE(took_s, kGrace_s - 1);
  EXPECT_LT(took_s, kGrace_s + 10);
  const std::string text = log();
  EXPECT_EQ(occurrences(text, "1 record not processed, the first ("), 1u) << text;
  EXPECT_EQ(occurrences(text, "record not processed ("), 0u) << text;
  EXPECT_NE(text.find("operators still at work: refresh"), std::string::npos) << text;
  return {status, took_s, text};
}

// A query operator (the executor the refresh results go through) whose record waits for a lock
// at SIGTERM: its wait is cut at the grace's end, not after a lock time-out per record; the records
// it had taken are counted in one line and named on standard error, and the stop's progress lines
// name the operator that waits. A refresh result given up is lost: status 1.
TEST_P(LockedDatabaseTest, QueryOperatorHeldThroughSigtermEndsWithinTheGraceAndIsNamed) {
  const QueryStop stop = stopWhileQueryWaits(
      "RefreshResultDAO", "recordRefresh",
      "tuple<ustring date,boolean status,uint64 totalDVJ,uint64 badDVJ,uint64 pttOnlyDVJ,"
      "uint64 pttShapeDVJ,uint64 failedDVJ,uint64 refusedDVJ>",
      "", "refresh_result");
  EXPECT_EQ(stop.status, 1) << stop.text;
  EXPECT_NE(stop.text.find("lumo: the stop lost records accepted but not stored: refresh "),
            std::string::npos)
      << stop.text;
  EXPECT_EQ(occurrences(stop.text, "runs again at the next start"), 0u) << stop.text;
}

// The day's refresh cut while its timetable load waits for a lock loses nothing: the next start
// runs it again. The stop says so and ends with status 0, as a stop during the loads at start does.
TEST_P(LockedDatabaseTest, RefreshCutAtTheStopRunsAgainAtTheNextStartAndEndsWithStatus0) {
  const QueryStop stop =
      stopWhileQueryWaits("ProductionTimetableDAO", "selectDatedCalls", "tuple<ustring date>",
                          "attr.date: \"2026-12-14\", ", "timetable_load");
  EXPECT_EQ(stop.status, 0) << stop.text;
  EXPECT_EQ(occurrences(stop.text,
                        "lumo: the day's refresh was cut by the stop and runs again at the next "
                        "start (records not processed: refresh "),
            1u)
      << stop.text;
  EXPECT_EQ(occurrences(stop.text, "the stop lost records"), 0u) << stop.text;
}

INSTANTIATE_TEST_SUITE_P(Backends, LockedDatabaseTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
