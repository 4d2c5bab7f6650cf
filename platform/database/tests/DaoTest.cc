// The data-access layer against both backends: schema, batch inserts, queries, pool bound.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/InsertMethod.h"
#include "platform/database/Schema.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"

namespace lumo::database {
namespace {

using testing::TestVehicleActivityRow;
using testing::vehicleRow;

class DaoTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Each call gives a source for the same directory and schema, so several pools in one test reach
  // one database.
  DataSource source() { return testing::testSource(GetParam(), dir_, schema_); }
  testing::TempDir dir_;
  std::string schema_ = testing::uniqueSchema();
};

TEST_P(DaoTest, SchemaIsCreatedOnceAndVersioned) {
  ConnectionPool pool(source(), 2);
  {
    auto s = pool.acquire();
    // The pool's construction has already brought the schema to the current version before any
    // explicit migrate.
    EXPECT_EQ(Schema::storedVersion(*s), Schema::kVersion);
    Schema::migrate(*s, pool.source().backend());  // a second start changes nothing
    int versions = 0;
    *s << "SELECT COUNT(*) FROM lumo_schema_version", soci::into(versions);
    // Versions are counted from 1, so a rerun that had added rows would make this count exceed
    // kVersion.
    EXPECT_EQ(versions, Schema::kVersion);  // one row per migration
    int rows = -1;
    *s << "SELECT COUNT(*) FROM journey_trajectory_point", soci::into(rows);
    EXPECT_EQ(rows, 0);
  }
  // A second pool on the same source finds the stored version unchanged.
  ConnectionPool again(source(), 1);
  EXPECT_EQ(Schema::storedVersion(*again.acquire()), Schema::kVersion);
}

TEST_P(DaoTest, InsertedRowsReadBackEqual) {
  const DaoMethod* insert = DaoRegistry::instance().find("VehicleActivityDAO", "insert");
  const DaoMethod* select = DaoRegistry::instance().find("VehicleActivityDAO", "selectAll");
  ASSERT_NE(insert, nullptr);
  ASSERT_NE(select, nullptr);
  ASSERT_TRUE(insert->batched());
  std::vector<TestVehicleActivityRow> rows;
  // More rows than one statement takes, so the last statement is a shorter one.
  const auto per_statement = static_cast<const InsertMethod*>(insert)->rowsPerStatement();
  for (std::size_t i = 0; i < per_statement + 203; ++i) rows.push_back(vehicleRow(int(i)));
  // This text reads back equal and the table still exists only if values are bound rather than
  // spliced into the SQL.
  rows[5].delay = "'); DROP TABLE vehicle_activity; --";
  std::vector<const FLQ::Tuple*> view;
  for (const auto& r : rows) view.push_back(&r);

  ConnectionPool pool(source(), 1);
  auto s = pool.acquire();
  {
    soci::transaction tx(*s);
    insert->write(s.connection(), view);
    tx.commit();
  }
  std::vector<TestVehicleActivityRow> back;
  select->run(*s, nullptr, [&](const FLQ::Tuple& t, FLQ::uint32 port) {
    EXPECT_EQ(port, 0u);
    back.push_back(t.as<TestVehicleActivityRow>());
  });
  // Rows are compared index by index, so selectAll must return them in insertion order.
  ASSERT_EQ(back.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(back[i], rows[i]) << back[i].toString() << "\n" << rows[i].toString();
  }
}

TEST_P(DaoTest, PoolNeverOpensMoreThanItsBound) {
  ConnectionPool pool(source(), 2);
  // Held in a unique_ptr so that reset() can return its connection partway through the test.
  auto a = std::make_unique<ConnectionPool::Lease>(pool.acquire());
  auto b = pool.acquire();
  std::atomic<bool> got_third{false};
  std::thread waiter([&] {
    // With two leases out and a bound of 2, this acquire blocks.
    auto c = pool.acquire();
    got_third = true;
  });
  // The pause does not prove the waiter blocks forever; it shows it was still waiting after 100
  // ms.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(got_third);
  EXPECT_EQ(pool.openSessions(), 2);
  a.reset();
  waiter.join();
  EXPECT_TRUE(got_third);
  // The waiter got a's released connection, so no third session was opened.
  EXPECT_EQ(pool.openSessions(), 2);
  // A bound of 0 is refused when the pool is constructed.
  EXPECT_THROW(ConnectionPool(source(), 0), DataSourceError);
}

// The name generator makes the test names end in /sqlite and /postgresql.
INSTANTIATE_TEST_SUITE_P(Backends, DaoTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumo::database
