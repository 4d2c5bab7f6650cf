// The query operators (JDBCExecutor, and JDBCPersist with a query method) at a stop while another
// session holds the table they write, on SQLite and on the tests' PostgreSQL server: the record
// waiting then is cut at the grace's end (SQLite's lock wait, a PostgreSQL statement cancelled),
// the records behind it are not tried, all are counted in one line and reported as lost, and the
// stop lasts the grace from the request, not a lock time-out per record.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

using com::orvik::qrl::pendar::lumo::main::RefreshOutcome;
using lumo::database::testing::PostgresServer;
using lumo::database::testing::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kGrace_s = 2;
constexpr int kRecords = 5;

class QueryGraceTest : public ::testing::TestWithParam<const char*> {
 protected:
  bool sqlite() const { return std::string(GetParam()) == "sqlite"; }

  void SetUp() override {
    if (sqlite()) return;
    std::string why;
    pg_ = lumo::database::testing::sharedPostgres(&why);
    ASSERT_NE(pg_, nullptr) << why;
  }

  std::unique_ptr<testing::OperatorHarness> queryOperator(const std::string& kind) {
    std::map<std::string, std::string> constants = {
        {"dbName", "lumo"},
        {"dbPoolMaxSize", "1"},
        {"dbDaoClass", "RefreshResultDAO"},
        {"dbDaoMethod", "recordRefresh"},
        {"serialize", "true"},
        {"dbBackend", GetParam()},
        {"dbBusyTimeoutSeconds", "60"},
        {"dbShutdownGraceSeconds", std::to_string(kGrace_s)}};
    if (sqlite()) {
      constants.insert(
          {{"dbHost", ""}, {"dbPort", ""}, {"dbSchema", ""}, {"dbUser", ""}, {"dbPassword", ""}});
    } else {
      constants.insert({{"dbHost", "127.0.0.1"},
                        {"dbPort", pg_->portText()},
                        {"dbSchema", schema_},
                        {"dbUser", PostgresServer::kUser},
                        {"dbPassword", PostgresServer::kPassword}});
      constants["dbName"] = PostgresServer::kDatabase;
    }
    if (kind == "JDBCExecutor") constants["dbWaitSeconds"] = "86400";  // as the application's
    return testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::" + kind,
                                            {.name = "refresh::" + kind,
                                             .constants = constants,
                                             .inputs = 1,
                                             .outputs = 1,
                                             .dataDirectory = dir_.path()});
  }

  // Another session holding refresh_result: SQLite's write lock, the table's on PostgreSQL.
  std::unique_ptr<soci::session> lock() {
    std::unique_ptr<soci::session> s;
    if (sqlite()) {
      s = std::make_unique<soci::session>(*soci::factory_sqlite3(),
                                          "db=" + dir_.path() + "/lumo.sqlite");
      *s << "BEGIN IMMEDIATE";
    } else {
      s = std::make_unique<soci::session>(
          *soci::factory_postgresql(),
          "host=127.0.0.1 port=" + pg_->portText() + " dbname=" + PostgresServer::kDatabase +
              " user=" + PostgresServer::kUser + " password=" + PostgresServer::kPassword);
      *s << "SET search_path TO " + schema_;
      *s << "BEGIN";
      *s << "LOCK TABLE refresh_result IN ACCESS EXCLUSIVE MODE";
    }
    return s;
  }

  TempDir dir_;
  PostgresServer* pg_ = nullptr;
  std::string schema_ = lumo::database::testing::uniqueSchema();
};

TEST_P(QueryGraceTest, AStopWhileARecordWaitsForALockEndsWithTheGraceAndCountsTheRecords) {
  for (const std::string kind : {"JDBCExecutor", "JDBCPersist"}) {
    SCOPED_TRACE(kind);
    auto h = queryOperator(kind);
    auto held = lock();
    h->startThreads();
    // The records come one after another on one delivery thread, as from a file source.
    auto delivered = std::async(std::launch::async, [&] {
      for (int i = 0; i < kRecords; ++i) {
        RefreshOutcome r;
        r.date = "2026-12-" + std::to_string(10 + i);
        h->push(r, 0);
      }
    });
    std::this_thread::sleep_for(500ms);  // the first record waits for the lock
    const Clock::time_point asked = Clock::now();
    h->requestShutdown();
    const bool ended = delivered.wait_for(std::chrono::duration<double>(kGrace_s + 8)) ==
                       std::future_status::ready;
    const double took_s = std::chrono::duration<double>(Clock::now() - asked).count();
    *held << "ROLLBACK";
    held.reset();
    delivered.wait();
    h->stopThreads();
    h->op().prepareToShutdown();
    EXPECT_TRUE(ended) << "the records were still waiting " << took_s << " s after the request";
    EXPECT_GE(took_s, kGrace_s - 0.2);
    EXPECT_EQ(h->metric("nRecordsFailed"), kRecords);
    int lines = 0;
    for (const LogRecord& r : h->logRecords())
      lines += r.text.find("not processed") != std::string::npos;
    EXPECT_EQ(lines, 2);  // the first, and the total at the end
    EXPECT_TRUE(h->logged("1 record not processed, the first ("));
    EXPECT_TRUE(h->logged("not processed within the shutdown grace of 2.0 s"));
    EXPECT_TRUE(h->logged(std::to_string(kRecords) + " records not processed in all"));
    const std::map<std::string, long long> lost = {{"refresh::" + kind, kRecords}};
    EXPECT_EQ(h->losses(), lost);
    // Each record is answered by the method's failure record all the same.
    int answers = 0;
    for (const auto& e : h->events(0)) answers += e.isTuple();
    EXPECT_EQ(answers, kRecords);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, QueryGraceTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace FLQ::JNI
