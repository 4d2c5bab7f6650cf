// On PostgreSQL a batch goes by COPY, which one bad row fails as a whole: the writer then finds
// that row, as on SQLite, and stores its neighbours; a full batch of 5,000 costs about log2 of it
// in transactions, not one per row.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/JDBCKindOperator.h"
#include "platform/hosted/db/JDBCPersistClass.h"
#include "platform/hosted/tests/PostgresSinkOptions.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::PostgresServer;

TEST(PersistRefusal, RowRefusedByPostgresqlIsFoundAndItsNeighboursStored) {
  lumo::database::testing::TempDir dir;
  const std::string schema = lumo::database::testing::uniqueSchema();
  lumo::database::ConnectionPool pool(
      lumo::database::testing::testSource("postgresql", dir, schema), 1);
  *pool.acquire() << "ALTER TABLE vehicle_activity ADD CONSTRAINT bus_7_is_not_ours"
                     " CHECK (vehicle <> 'bus-7')";
  std::string why;
  PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  auto h = testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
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

class PersistNarrowing : public ::testing::TestWithParam<const char*> {};

// Rows refused in a full batch, on both backends: the rest stored, each refused one counted once,
// and on PostgreSQL (where every try is a statement that a statement trigger counts, rolled back
// or not) the tries bounded: about log2 of the batch for one row refused, about the batch's size
// for a batch refused whole.
TEST_P(PersistNarrowing, RowsRefusedInAFullBatchAreFoundByHalves) {
  struct Case {
    const char* name;
    int rows;
    int first_refused, refused;  // the rows from first_refused on, `refused` of them
    long long max_tries;
  };
  const Case cases[] = {
      // ceil(log2(5000)) = 13 halvings of one or two tries each, and the first try.
      {"one row in 5,000", JDBCPersistClass::kBatchRows, 3217, 1, 2 * 13 + 1},
      // Each row alone, the first halves on the way down, and the first try.
      {"all 256 rows", 256, 0, 256, 256 + 8 + 1},
  };
  const bool sqlite = std::string(GetParam()) == "sqlite";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lumo::database::testing::TempDir dir;
    const std::string schema = lumo::database::testing::uniqueSchema();
    lumo::database::ConnectionPool pool(
        lumo::database::testing::testSource(GetParam(), dir, schema), 1);
    testing::HarnessOptions options;
    if (sqlite) {
      options = {.name = "siriSink::siriDBSink",
                 .constants = {{"dbHost", "localhost"},
                               {"dbPort", "5432"},
                               {"dbName", "lumo"},
                               {"dbSchema", "lumo"},
                               {"dbUser", "lumo"},
                               {"dbPassword", ""},
                               {"dbPoolMaxSize", "2"},
                               {"dbDaoClass", "VehicleActivityDAO"},
                               {"dbDaoMethod", "insert"},
                               {"serialize", "false"},
                               {"dbBackend", "sqlite"}},
                 .inputs = 1,
                 .outputs = 0,
                 .dataDirectory = dir.path()};
      *pool.acquire() << "CREATE TRIGGER refuse_one BEFORE INSERT ON vehicle_activity"
                         " WHEN NEW.vehicle = 'bus-refused'"
                         " BEGIN SELECT RAISE(ABORT, 'bus_refused_is_not_ours'); END";
    } else {
      std::string why;
      PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
      ASSERT_NE(pg, nullptr) << why;
      options = postgresSinkOptions(*pg, schema, dir);
      auto s = pool.acquire();
      *s << "ALTER TABLE vehicle_activity ADD CONSTRAINT bus_refused_is_not_ours"
            " CHECK (vehicle <> 'bus-refused')";
      *s << "CREATE SEQUENCE tries";
      *s << "CREATE FUNCTION count_try() RETURNS trigger AS"
            " $$ BEGIN PERFORM nextval('tries'); RETURN NULL; END $$ LANGUAGE plpgsql";
      *s << "CREATE TRIGGER count_try BEFORE INSERT ON vehicle_activity"
            " FOR EACH STATEMENT EXECUTE FUNCTION count_try()";
    }
    auto h =
        testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist", options);
    for (int i = 0; i < c.rows; ++i) {
      auto row = lumo::database::testing::vehicleRow(i);
      if (i >= c.first_refused && i < c.first_refused + c.refused) {
        row.vehicle = FLQ::ustring("bus-refused");
      }
      h->push(row);
    }
    h->push(Punctuation::FinalMarker);
    h->runThreads();
    EXPECT_EQ(h->metric("nRowsWritten"), c.rows - c.refused);
    EXPECT_EQ(h->metric("nRowsRefused"), c.refused);
    int stored = 0;
    int refused = -1;
    *pool.acquire() << "SELECT COUNT(*), COALESCE(SUM(CASE WHEN vehicle = 'bus-refused' THEN 1"
                       " ELSE 0 END), 0) FROM vehicle_activity",
        soci::into(stored), soci::into(refused);
    EXPECT_EQ(stored, c.rows - c.refused);
    EXPECT_EQ(refused, 0);
    int firsts = 0;
    for (const LogRecord& r : h->logRecords()) {
      if (r.text.find("row refused, the first (") == std::string::npos) continue;
      ++firsts;
      EXPECT_NE(r.text.find("bus-refused"), std::string::npos) << r.text;
      EXPECT_NE(r.text.find("bus_refused_is_not_ours"), std::string::npos) << r.text;
    }
    EXPECT_EQ(firsts, 1);
    if (!sqlite) {
      long long tries = 0;
      *pool.acquire() << "SELECT last_value FROM tries", soci::into(tries);
      EXPECT_LE(tries, c.max_tries) << "transactions tried";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, PersistNarrowing, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace FLQ::JNI
