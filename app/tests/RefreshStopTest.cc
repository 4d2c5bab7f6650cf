// The whole lumo stopped while the day's refresh waits for another session's lock on PostgreSQL
// (the shape writes held by a lock on journey_assignment, the timetable load's record by one on
// timetable_load): the records the refresh gives up at the grace's end are no loss, since the next
// start runs the refresh again. The stop says so on standard error and ends with status 0.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <chrono>
#include <thread>

#include "app/tests/WholeLumo.h"

namespace {

using lumo::database::testing::PostgresServer;

constexpr std::int64_t kDay = 1797206400;  // 2026-12-14T00:00:00Z
constexpr const char* kDate = "2026-12-14";

TEST(RefreshStop, ARefreshWaitingForALockAtTheStopRunsAgainAtTheNextStartAndCostsNoStatus) {
  struct Case {
    const char* table;
    const char* waiting;  // the operator whose record waits
  };
  const Case cases[] = {
      {"journey_assignment", "shapeConstructor::shapeDBExecutor::PTTJourneyShapeExecutor"},
      {"timetable_load", "pttAdapter::pttDBLoader::PTTExecutor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    lumotest::WholeLumoOptions options;
    options.backend = "postgresql";
    options.days = {{kDate, kDay + 6 * 3600}};
    options.clock_start_s = kDay + 5 * 3600;
    for (const char* name : {"pttAdapter::pttDBLoader::PTTExecutor",
                             "shapeConstructor::shapeDBExecutor::PTTJourneyShapeExecutor",
                             "shapeConstructor::shapeDBExecutor::PTTOnlyStatus",
                             "shapeConstructor::shapeDBExecutor::RefreshResult"}) {
      options.settings[name] = {{"dbShutdownGraceSeconds", "5"}};
    }
    std::string why;
    auto lumo = lumotest::WholeLumo::make("lumo-refresh-stop", options, &why);
    ASSERT_NE(lumo, nullptr) << why;
    soci::session held(*soci::factory_postgresql(),
                       "host=127.0.0.1 port=" + lumo->postgres()->portText() + " dbname=" +
                           PostgresServer::kDatabase + " user=" + PostgresServer::kUser +
                           " password=" + PostgresServer::kPassword);
    held << "SET search_path TO lumo";
    held << "BEGIN";
    held << std::string("LOCK TABLE ") + c.table + " IN ACCESS EXCLUSIVE MODE";
    ASSERT_TRUE(lumo->start()) << lumo->log(0);
    // The refresh, fired at the start, waits for the lock.
    soci::session watch(*soci::factory_postgresql(),
                        "host=127.0.0.1 port=" + lumo->postgres()->portText() + " dbname=" +
                            PostgresServer::kDatabase + " user=" + PostgresServer::kUser +
                            " password=" + PostgresServer::kPassword);
    int waiting = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         waiting == 0 && std::chrono::steady_clock::now() < end;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      watch << "SELECT COUNT(*) FROM pg_locks WHERE NOT granted", soci::into(waiting);
    }
    ASSERT_GT(waiting, 0) << lumo->log(0);
    const int status = lumo->stop();
    held << "ROLLBACK";
    const std::string log = lumo->log(0);
    EXPECT_EQ(status, 0) << log;
    EXPECT_FALSE(lumo->logLines("the day's refresh was cut by the stop and runs again at the next "
                                "start (records not processed: " +
                                std::string(c.waiting) + " ")
                     .empty())
        << log;
    EXPECT_TRUE(lumo->logLines("the stop lost records").empty()) << log;
  }
}

}  // namespace
