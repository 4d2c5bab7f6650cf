// The schema's ids on SQLite and on a throwaway PostgreSQL server: the tables whose ids lumo keeps
// as marks (the JMS sink's confirmed routing message, the history's update ids) never number a
// row again at or below an id they held, a routing message not at or below the mark even when the
// table was pruned before the migration, and the migration keeps every row, id, index and
// constraint.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <memory>
#include <string>

#include "platform/database/Schema.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

class SchemaTest : public ::testing::TestWithParam<std::string> {
 protected:
  // A session on a database of its own (a file in `dir`, a fresh schema), migrated to `version`.
  std::unique_ptr<soci::session> session(const testing::TempDir& dir, int version) {
    const DataSource source = testing::testSource(GetParam(), dir, testing::uniqueSchema());
    auto s = source.connect();
    Schema::migrate(*s, source.backend(), version);
    // The rows the test rows refer to (PostgreSQL enforces the references).
    *s << "INSERT INTO journey_shape (id, mileage, createdat) VALUES (1, 0, 0)";
    *s << "INSERT INTO journey_pattern_shape (id, journeypatternref, journeyshaperef, createdat)"
          " VALUES (1, 'P', 1, 0)";
    *s << "INSERT INTO kyv_forecast (id, datedvehiclejourneyref, dataframeref, vehicle,"
          " \"offset\", time, forecasttime, recordtime, rawlongitude, rawlatitude,"
          " projectedlongitude, projectedlatitude, projectedoffset, distance, atstop, speed,"
          " onroute, delay, validflag, timeoffset, neareststopid) VALUES (1, 'j', 'd', 'v', 0, 0,"
          " 0, 0, 0, 0, 0, 0, 0, 0, '', 0, '', '', '', '', '')";
    return s;
  }
  Backend backend() const {
    return GetParam() == "sqlite" ? Backend::kSqlite : Backend::kPostgresql;
  }
  testing::TempDir dir_;
};

// Inserts one row and returns its id.
using InsertRow = long long (*)(soci::session&, int n);

long long insertRoutingMessage(soci::session& s, int n) {
  const std::string text = "<" + std::to_string(n) + ">";
  s << "INSERT INTO kyv_routing_message (forecastref, routingmessage) VALUES (1, :t)",
      soci::use(text);
  long long id = 0;
  s << "SELECT MAX(id) FROM kyv_routing_message", soci::into(id);
  return id;
}

long long insertTrajectory(soci::session& s, int n) {
  const std::string journey = "J" + std::to_string(n);
  s << "INSERT INTO journey_trajectory (journeyshapeinjourneypattern_id, journeypatternref,"
       " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
       " VALUES (1, 'P', :j, '2026-12-14', 60, 0)",
      soci::use(journey);
  long long id = 0;
  s << "SELECT MAX(id) FROM journey_trajectory", soci::into(id);
  return id;
}

// Every row deleted from a table, as a pruning may: the next row's id lies above every id the
// table held.
TEST_P(SchemaTest, IdsNeverGoBackWhenRowsAreDeleted) {
  struct Case {
    const char* table;
    InsertRow insert;
  } cases[] = {
      {"kyv_routing_message", insertRoutingMessage},
      {"journey_trajectory", insertTrajectory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const testing::TempDir dir;
    auto s = session(dir, Schema::kVersion);
    long long last = 0;
    for (int n = 1; n <= 5; ++n) last = c.insert(*s, n);
    *s << "DELETE FROM " + std::string(c.table);
    EXPECT_GT(c.insert(*s, 6), last);
  }
}

// A pruned routing-message table of version 4 on SQLite kept no trace of its ids but the JMS sink's
// mark: the migration numbers the next message above the mark.
TEST_P(SchemaTest, ANewRoutingMessageLiesAboveTheConfirmedMarkAfterAnEarlierPrune) {
  auto s = session(dir_, 4);
  *s << "UPDATE kyv_routing_sent SET confirmedid = 66";
  Schema::migrate(*s, backend());
  EXPECT_GT(insertRoutingMessage(*s, 1), 66);
}

// The migration copies rows with their ids and makes the indexes and the unique constraint again.
TEST_P(SchemaTest, TheMigrationKeepsRowsIdsIndexesAndConstraints) {
  auto s = session(dir_, 4);
  for (int n = 1; n <= 3; ++n) insertTrajectory(*s, n);
  *s << "DELETE FROM journey_trajectory WHERE datedvehiclejourneyref = 'J1'";
  insertRoutingMessage(*s, 1);
  Schema::migrate(*s, backend());
  long long rows = 0;
  long long low = 0;
  *s << "SELECT COUNT(*), MIN(id) FROM journey_trajectory", soci::into(rows), soci::into(low);
  EXPECT_EQ(rows, 2);
  EXPECT_EQ(low, 2);
  std::string text;
  *s << "SELECT routingmessage FROM kyv_routing_message WHERE id = 1", soci::into(text);
  EXPECT_EQ(text, "<1>");
  EXPECT_THROW(insertTrajectory(*s, 2), soci::soci_error);  // the unique journey, as before
  if (GetParam() == "sqlite") {
    int indexes = 0;
    *s << "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND tbl_name ="
          " 'journey_trajectory' AND name IN ('journey_trajectory_shape',"
          " 'journey_trajectory_stored')",
        soci::into(indexes);
    EXPECT_EQ(indexes, 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, SchemaTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumo::database
