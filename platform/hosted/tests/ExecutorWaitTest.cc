// A JDBCExecutor record meets a stopped PostgreSQL server: with dbWaitSeconds it waits for the
// server and is answered once it is back; without, it is given up after a few tries. A SQLite
// file removed is no database to wait for: the record fails the operator at once.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

using com::orvik::qrl::pendar::lumo::main::DateTrigger;
using lumo::database::testing::PostgresServer;
using namespace std::chrono_literals;

TEST(ExecutorWait, ARecordWaitsForTheServerWithinItsWaitSeconds) {
  std::string why;
  PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  struct Case {
    const char* name;
    const char* wait_s;  // nullptr: the setting is absent
    const char* answer;  // the load status on port 1
    long long failed;    // nRecordsFailed
  };
  for (const Case& c : {Case{"waits", "60", "{date=\"2026-12-14\",status=true}", 0},
                        Case{"a few tries", nullptr, "{date=\"2026-12-14\",status=false}", 1}}) {
    SCOPED_TRACE(c.name);
    lumo::database::testing::TempDir dir;
    std::map<std::string, std::string> constants = {
        {"dbHost", "127.0.0.1"},
        {"dbPort", pg->portText()},
        {"dbName", "lumo"},
        {"dbSchema", lumo::database::testing::uniqueSchema()},
        {"dbUser", PostgresServer::kUser},
        {"dbPassword", PostgresServer::kPassword},
        {"dbPoolMaxSize", "1"},
        {"dbDaoClass", "ProductionTimetableDAO"},
        {"dbDaoMethod", "selectDatedCalls"},
        {"serialize", "true"},
        {"dbBackend", "postgresql"}};
    if (c.wait_s) constants["dbWaitSeconds"] = c.wait_s;
    auto h = testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCExecutor",
                                              {.name = "pttAdapter::pttDBLoader::PTTExecutor",
                                               .constants = constants,
                                               .inputs = 1,
                                               .outputs = 2,
                                               .dataDirectory = dir.path()});
    pg->stop();
    DateTrigger day;
    day.date = "2026-12-14";
    std::thread load([&] { h->push(day, 0); });
    // Longer than the few tries (about 1.5 s) without the setting.
    std::this_thread::sleep_for(3s);
    ASSERT_TRUE(pg->startAgain());
    load.join();
    EXPECT_EQ(h->describe(1), c.answer);
    EXPECT_EQ(h->punctuations(0), std::vector<Punctuation>{Punctuation::WindowMarker});
    EXPECT_EQ(h->metric("nRecordsFailed"), c.failed);
    if (c.wait_s) {
      EXPECT_TRUE(h->logged("database unavailable, waiting for it up to 60 s"));
      EXPECT_TRUE(h->logged("database reachable again"));
    }
  }
}

// The timetable load's executor on the SQLite file in `dir`, waiting `wait_s` for its database.
std::unique_ptr<testing::OperatorHarness> sqliteExecutor(
    const lumo::database::testing::TempDir& dir, const std::string& wait_s) {
  return testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCExecutor",
                                          {.name = "pttAdapter::pttDBLoader::PTTExecutor",
                                           .constants = {{"dbHost", ""},
                                                         {"dbPort", ""},
                                                         {"dbName", "lumo"},
                                                         {"dbSchema", ""},
                                                         {"dbUser", ""},
                                                         {"dbPassword", ""},
                                                         {"dbPoolMaxSize", "1"},
                                                         {"dbDaoClass", "ProductionTimetableDAO"},
                                                         {"dbDaoMethod", "selectDatedCalls"},
                                                         {"serialize", "true"},
                                                         {"dbWaitSeconds", wait_s}},
                                           .inputs = 1,
                                           .outputs = 2,
                                           .dataDirectory = dir.path()});
}

TEST(ExecutorWait, ANegativeWaitIsRefused) {
  lumo::database::testing::TempDir dir;
  EXPECT_THROW(sqliteExecutor(dir, "-1"), FLQRuntimeOperatorException);
}

TEST(ExecutorWait, ARemovedDatabaseFileFailsTheOperatorInsteadOfWaiting) {
  lumo::database::testing::TempDir dir;
  auto h = sqliteExecutor(dir, "600");
  std::filesystem::remove(dir.path() + "/lumo.sqlite");
  DateTrigger day;
  day.date = "2026-12-14";
  std::thread load([&] { h->push(day, 0); });
  for (int waited_ms = 0; waited_ms < 10000 && !h->failed(); waited_ms += 10) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(h->failed());
  h->requestShutdown();  // ends the wait when the record waits instead
  load.join();
  EXPECT_EQ(h->describe(1), "");
  EXPECT_TRUE(h->logged("lumo.sqlite was removed"));
}

}  // namespace
}  // namespace FLQ::JNI
