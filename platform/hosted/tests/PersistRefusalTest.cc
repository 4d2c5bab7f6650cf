// On PostgreSQL a batch goes by COPY, which one bad row fails as a whole: the writer then finds
// that row one by one, as on SQLite, and stores its neighbours.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/JDBCKindOperator.h"
#include "platform/hosted/tests/PostgresSinkOptions.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::PostgresServer;

TEST(PersistRefusal, RowRefusedByPostgresqlIsFoundRowByRowAndItsNeighboursStored) {
  lumo::database::testing::TempDir dir;
  const std::string schema = lumo::database::testing::uniqueSchema();
  lumo::database::ConnectionPool pool(
      lumo::database::testing::testSource("postgresql", dir, schema), 1);
  *pool.acquire() << "ALTER TABLE vehicle_activity ADD CONSTRAINT bus_7_is_not_ours"
                     " CHECK (vehicle <> 'bus-7')";
  std::string why;
  PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  auto h =
      testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                                       postgresSinkOptions(*pg, schema, dir));
  for (int i = 0; i < 13; ++i) h->push(lumo::database::testing::vehicleRow(i));
  h->push(Punctuation::FinalMarker);
  h->runThreads();
  EXPECT_EQ(h->metric("nRowsWritten"), 12);
  EXPECT_EQ(h->metric("nRowsRefused"), 1);
  int stored = 0;
  int bus_7 = -1;
  *pool.acquire() << "SELECT COUNT(*), COUNT(*) FILTER (WHERE vehicle = 'bus-7')"
                     " FROM vehicle_activity",
      soci::into(stored), soci::into(bus_7);
  EXPECT_EQ(stored, 12);
  EXPECT_EQ(bus_7, 0);
  int refusals_logged = 0;
  for (const LogRecord& r : h->logRecords()) {
    if (r.text.find("row refused") == std::string::npos) continue;
    ++refusals_logged;
    EXPECT_NE(r.text.find("bus-7"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("bus_7_is_not_ours"), std::string::npos) << r.text;
  }
  EXPECT_EQ(refusals_logged, 1);
}

}  // namespace
}  // namespace FLQ::JNI
