// A PostgreSQL restart while rows arrive loses no accepted row.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <thread>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/JDBCKindOperator.h"
#include "platform/hosted/tests/PostgresSinkOptions.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::PostgresServer;
using namespace std::chrono_literals;

TEST(PersistRestart, ServerRestartWhileTheFeedRunsLosesNoRow) {
  std::string why;
  PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  lumo::database::testing::TempDir dir;
  const std::string schema = lumo::database::testing::uniqueSchema();
  auto h =
      testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                                       postgresSinkOptions(*pg, schema, dir));
  h->startThreads();
  constexpr int kRows = 3000;
  std::thread feed([&] {
    for (int i = 0; i < kRows; ++i) {
      h->push(lumo::database::testing::vehicleRow(i));
      std::this_thread::sleep_for(1ms);
    }
  });
  std::this_thread::sleep_for(600ms);
  pg->stop();
  std::this_thread::sleep_for(1500ms);
  ASSERT_TRUE(pg->startAgain());
  feed.join();
  h->push(Punctuation::FinalMarker);
  for (int waited = 0; waited < 300 && h->metric("nRowsWritten") < kRows; ++waited) {
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_GE(h->metric("nRowsWritten"), kRows);
  EXPECT_EQ(h->metric("nRowsDropped"), 0);
  EXPECT_EQ(h->metric("nRowsRefused"), 0);
  EXPECT_TRUE(h->logged("database unavailable"));
  for (const auto& r : h->logRecords()) {
    EXPECT_EQ(r.text.find(PostgresServer::kPassword), std::string::npos) << r.text;
  }

  lumo::database::ConnectionPool pool(
      lumo::database::testing::testSource("postgresql", dir, schema), 1);
  auto s = pool.acquire();
  int distinct_rows = 0;
  *s << "SELECT COUNT(DISTINCT recordtime) FROM vehicle_activity", soci::into(distinct_rows);
  EXPECT_EQ(distinct_rows, kRows);
}

}  // namespace
}  // namespace FLQ::JNI
