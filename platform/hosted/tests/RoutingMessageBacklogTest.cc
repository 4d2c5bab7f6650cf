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
    *s << "DROP TABLE kyv_routing_sent";
    *s << "DELETE FROM lumo_schema_version WHERE version = 4";
    store(*s, 1, 5);
  }
  RoutingMessageBacklog backlog(pool());  // its first session migrates
  const std::uint64_t confirmed = backlog.confirmedThrough();
  EXPECT_GT(confirmed, 0u);
  EXPECT_TRUE(backlog.readAfter(confirmed, 10).empty());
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
