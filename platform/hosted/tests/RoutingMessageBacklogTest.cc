// The JMS sink's backlog on SQLite and on a throwaway PostgreSQL server: stored messages read back
// in order of id within the limit, the confirmation recorded and never moved back, and a database
// of the previous schema version starting after the messages it already holds.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <memory>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/hosted/jms/RoutingMessageBacklog.h"

namespace FLQ::JNI {
namespace {

using lumo::database::ConnectionPool;
namespace dbtesting = lumo::database::testing;

class RoutingMessageBacklogTest : public ::testing::TestWithParam<std::string> {
 protected:
  std::unique_ptr<ConnectionPool> pool() {
    return std::make_unique<ConnectionPool>(dbtesting::testSource(GetParam(), dir_, schema_), 1);
  }
  // Stores messages "<first>" ... "<first + n - 1>" for one forecast row, as the database sink
  // does.
  static void store(soci::session& s, int first, int n) {
    s << "INSERT INTO kyv_forecast (id, datedvehiclejourneyref, dataframeref, vehicle, \"offset\","
         " time, forecasttime, recordtime, rawlongitude, rawlatitude, projectedlongitude,"
         " projectedlatitude, projectedoffset, distance, atstop, speed, onroute, delay, validflag,"
         " timeoffset, neareststopid) VALUES (:id, 'j', 'd', 'v', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,"
         " '', 0, '', '', '', '', '')",
        soci::use(first);
    for (int i = first; i < first + n; ++i) {
      const std::string text = "<" + std::to_string(i) + ">";
      s << "INSERT INTO kyv_routing_message (forecastref, routingmessage) VALUES (:f, :t)",
          soci::use(first), soci::use(text);
    }
  }

  dbtesting::TempDir dir_;
  std::string schema_ = dbtesting::uniqueSchema();
};

TEST_P(RoutingMessageBacklogTest, ReadsInOrderWithinTheLimitAndRecordsOnlyForward) {
  auto p = pool();
  store(*p->acquire(), 1, 7);
  auto other = pool();
  RoutingMessageBacklog backlog(std::move(p));
  EXPECT_EQ(backlog.confirmedThrough(), 0u);
  const auto first = backlog.readAfter(0, 3);
  ASSERT_EQ(first.size(), 3u);
  // Rows another connection commits later are found by the next read: no read holds a snapshot.
  store(*other->acquire(), 8, 2);
  const auto rest = backlog.readAfter(first.back().id, 10);
  ASSERT_EQ(rest.size(), 6u);
  std::uint64_t last = 0;
  int n = 1;
  for (const auto* part : {&first, &rest}) {
    for (const auto& m : *part) {
      EXPECT_GT(m.id, last);
      last = m.id;
      EXPECT_EQ(m.body, "<" + std::to_string(n++) + ">");
    }
  }
  EXPECT_TRUE(backlog.readAfter(last, 10).empty());
  backlog.recordConfirmed(rest[1].id);
  backlog.recordConfirmed(first[0].id);  // an older confirmation does not move it back
  EXPECT_EQ(backlog.confirmedThrough(), rest[1].id);
}

// A database that held messages before the record existed: they were sent by then, so the sink
// starts after them rather than sending the whole table again.
TEST_P(RoutingMessageBacklogTest, ADatabaseOfTheVersionBeforeStartsAfterItsMessages) {
  {
    auto p = pool();
    auto s = p->acquire();
    // Back to version 3: what version 4 made and the column of version 6 go (version 5 runs again
    // on tables that have its form already).
    *s << "DROP TABLE kyv_routing_sent";
    *s << "ALTER TABLE refresh_result DROP COLUMN refuseddvj";
    *s << "DELETE FROM lumo_schema_version WHERE version >= 4";
    store(*s, 1, 5);
  }
  RoutingMessageBacklog backlog(pool());  // its first session migrates
  const std::uint64_t confirmed = backlog.confirmedThrough();
  EXPECT_GT(confirmed, 0u);
  EXPECT_TRUE(backlog.readAfter(confirmed, 10).empty());
}

// An operator's housekeeping deletes the routing messages with their forecasts after a run whose
// messages the broker all confirmed: every message the next run stores is read after the mark
// (SQLite numbered them again from 1, at or below the mark, and none was ever sent).
TEST_P(RoutingMessageBacklogTest, MessagesStoredAfterThePruneOfASentRunAreAllRead) {
  auto p = pool();
  store(*p->acquire(), 1, 66);
  auto other = pool();
  RoutingMessageBacklog backlog(std::move(p));
  const auto sent = backlog.readAfter(backlog.confirmedThrough(), 100);
  ASSERT_EQ(sent.size(), 66u);
  backlog.recordConfirmed(sent.back().id);
  {
    auto s = other->acquire();
    for (const char* table : {"kyv_routing_message", "kyv_forecast_stop", "kyv_forecast"}) {
      *s << "DELETE FROM " + std::string(table);
    }
    store(*s, 1, 66);
  }
  const auto next = backlog.readAfter(backlog.confirmedThrough(), 100);
  ASSERT_EQ(next.size(), 66u);
  EXPECT_EQ(next.front().body, "<1>");
  EXPECT_GT(next.front().id, sent.back().id);
}

// A window with room for one row reads one (a bulk fetch into one-element vectors read none on
// SQLite, and the sender then took the table for read to its end).
TEST_P(RoutingMessageBacklogTest, ReadsAsManyRowsAsTheWindowHasRoomForEvenOne) {
  auto p = pool();
  store(*p->acquire(), 1, 9);
  RoutingMessageBacklog backlog(std::move(p));
  for (std::size_t limit : {1, 2, 3, 6, 7}) {
    EXPECT_EQ(backlog.readAfter(2, limit).size(), std::min<std::size_t>(limit, 7)) << limit;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, RoutingMessageBacklogTest,
                         ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace FLQ::JNI
