// Statements prepared once per connection, on both backends' batch paths: reused while the
// connection lives, gone with it, and still right when the table changes under them; and the
// COPY path's round trip, refusal and lost-connection cases on PostgreSQL.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <cmath>
#include <limits>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/InsertMethod.h"
#include "platform/database/TransientError.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"

namespace lumo::database {
namespace {

using testing::TestVehicleActivityRow;
using testing::vehicleRow;

class BatchWriteTest : public ::testing::TestWithParam<std::string> {
 protected:
  DataSource source() { return testing::testSource(GetParam(), dir_, schema_); }
  const DaoMethod& insert() {
    return *DaoRegistry::instance().find("VehicleActivityDAO", "insert");
  }
  std::vector<TestVehicleActivityRow> back(soci::session& s) {
    std::vector<TestVehicleActivityRow> out;
    DaoRegistry::instance()
        .find("VehicleActivityDAO", "selectAll")
        ->run(s, nullptr, [&](const FLQ::Tuple& t, FLQ::uint32) {
          out.push_back(t.as<TestVehicleActivityRow>());
        });
    return out;
  }
  static std::vector<const FLQ::Tuple*> view(const std::vector<TestVehicleActivityRow>& rows) {
    std::vector<const FLQ::Tuple*> v;
    for (const auto& r : rows) v.push_back(&r);
    return v;
  }
  void write(ConnectionPool::Lease& s, const std::vector<TestVehicleActivityRow>& rows) {
    soci::transaction tx(*s);
    insert().write(s.connection(), view(rows));
    tx.commit();
  }
  testing::TempDir dir_;
  std::string schema_ = testing::uniqueSchema();
};

// Values that COPY's text format must escape, texts at the edges, and reals at the edges of the
// double, written as one batch (COPY on PostgreSQL) and as single rows (INSERT), read back equal.
TEST_P(BatchWriteTest, EveryValueReadsBackAsWrittenInBatchesAndSingleRows) {
  const std::vector<std::string> texts = {"a\tb",
                                          "line\nbreak",
                                          "cr\rhere",
                                          "back\\slash",
                                          "\\N",
                                          "\\.",
                                          "",
                                          " padded ",
                                          "Åby \xF0\x9F\x9A\x8C",
                                          "'); DROP TABLE vehicle_activity; --",
                                          "tab at end\t",
                                          "\\t"};
  const std::vector<double> reals = {1.0 / 3.0, -0.0,
                                     5e-324,    1.7976931348623157e308,
                                     -1e-300,   std::numeric_limits<double>::infinity()};
  std::vector<TestVehicleActivityRow> rows;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    TestVehicleActivityRow r = vehicleRow(static_cast<int>(i));
    r.recordTime = FLQ::timestamp(-1 - static_cast<FLQ::int64>(i), 999999999u);
    r.delay = texts[i];
    r.vehicle = FLQ::ustring(texts[(i + 1) % texts.size()]);
    r.datedVehicleJourneyRef = FLQ::ustring(texts[(i + 2) % texts.size()]);
    r.atStop = texts[(i + 3) % texts.size()];
    r.longitude = reals[i % reals.size()];
    r.latitude = -reals[(i + 1) % reals.size()];
    rows.push_back(r);
  }
  ConnectionPool pool(source(), 1);
  auto s = pool.acquire();
  write(s, rows);
  for (const auto& r : rows) write(s, {r});
  const auto stored = back(*s);
  ASSERT_EQ(stored.size(), 2 * rows.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& want = rows[i % rows.size()];
    EXPECT_EQ(stored[i], want) << stored[i].toString() << "\n" << want.toString();
    // SQLite keeps whole reals as integers and so drops the sign of a zero; PostgreSQL keeps it.
    if (GetParam() == "postgresql") {
      EXPECT_EQ(std::signbit(stored[i].longitude), std::signbit(want.longitude));
    }
  }
}

// A lease's statements are prepared once and kept; a discarded connection takes them along and
// the next one prepares its own.
TEST_P(BatchWriteTest, StatementsArePreparedOncePerConnectionAndGoWithIt) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "PostgreSQL batches go by COPY, nothing prepared";
  const auto per = static_cast<const InsertMethod&>(insert()).rowsPerStatement();
  std::vector<TestVehicleActivityRow> rows;
  for (std::size_t i = 0; i < 2 * per + 3; ++i) rows.push_back(vehicleRow(static_cast<int>(i)));
  ConnectionPool pool(source(), 1);
  {
    auto s = pool.acquire();
    write(s, rows);
    write(s, rows);
    EXPECT_EQ(s.connection().preparedCount(), 2u);  // the full-size and the single-row INSERT
    s.discard();
  }
  auto s = pool.acquire();
  EXPECT_EQ(s.connection().preparedCount(), 0u);
  write(s, rows);
  EXPECT_EQ(back(*s).size(), 3 * rows.size());
}

// Another connection replaces the table under a statement prepared on this one: the next batch
// goes into the new table, not the old.
TEST_P(BatchWriteTest, PreparedStatementFollowsATableReplacedByAnotherConnection) {
  ConnectionPool pool(source(), 2);
  auto s = pool.acquire();
  write(s, {vehicleRow(0), vehicleRow(1)});
  write(s, {vehicleRow(2)});
  {
    auto other = pool.acquire();
    *other << "DROP TABLE vehicle_activity";
    const std::string id = GetParam() == "sqlite"
                               ? "id INTEGER PRIMARY KEY"
                               : "id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
    *other << "CREATE TABLE vehicle_activity (" + id +
                  ", extra TEXT DEFAULT 'x',"
                  " recordtime BIGINT NOT NULL, validtime BIGINT NOT NULL,"
                  " datedvehiclejourneyref TEXT NOT NULL, longitude DOUBLE PRECISION NOT NULL,"
                  " latitude DOUBLE PRECISION NOT NULL, delay TEXT NOT NULL, vehicle TEXT NOT NULL,"
                  " atstop TEXT NOT NULL)";
  }
  write(s, {vehicleRow(3), vehicleRow(4)});
  write(s, {vehicleRow(5)});
  const auto stored = back(*s);
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0], vehicleRow(3));
  EXPECT_EQ(stored[2], vehicleRow(5));
}

// One row the server refuses fails the whole COPY; the connection stays usable, nothing of the
// batch is stored, and the same rows one by one store all but that row.
TEST_P(BatchWriteTest, RefusedRowFailsTheWholeBatchAndLeavesTheConnectionUsable) {
  ConnectionPool pool(source(), 1);
  auto s = pool.acquire();
  if (GetParam() == "sqlite") {
    *s << "CREATE TRIGGER refuse_bus_7 BEFORE INSERT ON vehicle_activity"
          " WHEN NEW.vehicle = 'bus-7' BEGIN SELECT RAISE(ABORT, 'bus 7 is not ours'); END";
  } else {
    *s << "ALTER TABLE vehicle_activity ADD CONSTRAINT bus_7_is_not_ours"
          " CHECK (vehicle <> 'bus-7')";
  }
  std::vector<TestVehicleActivityRow> rows;
  for (int i = 0; i < 13; ++i) rows.push_back(vehicleRow(i));
  try {
    write(s, rows);
    FAIL() << "the batch was stored";
  } catch (const soci::soci_error& e) {
    EXPECT_FALSE(isTransientError(e)) << e.what();
    EXPECT_NE(std::string(e.what()).find(GetParam() == "sqlite" ? "bus 7 is not ours"
                                                                : "bus_7_is_not_ours"),
              std::string::npos)
        << e.what();
  }
  EXPECT_TRUE(back(*s).empty());
  int refused = 0;
  for (const auto& r : rows) {
    try {
      write(s, {r});
    } catch (const soci::soci_error&) {
      ++refused;
    }
  }
  EXPECT_EQ(refused, 1);
  EXPECT_EQ(back(*s).size(), 12u);
}

struct NamedRow : FLQ::TupleBase<NamedRow> {
  FLQ::rstring name;
  FLQ_TUPLE(NamedRow, "tuple<rstring name>", name)
};

// A record without the table's attributes far into a batch (past the first piece COPY sends)
// fails the batch before anything is stored, and leaves no COPY open on the connection.
TEST_P(BatchWriteTest, RecordWithoutTheColumnsLateInABatchLeavesNothingOpen) {
  std::vector<TestVehicleActivityRow> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back(vehicleRow(i));
  std::vector<const FLQ::Tuple*> v = view(rows);
  NamedRow stranger;
  v.push_back(&stranger);
  ConnectionPool pool(source(), 1);
  auto s = pool.acquire();
  {
    soci::transaction tx(*s);
    EXPECT_THROW(insert().write(s.connection(), v), FLQ::FLQRuntimeInvalidArgumentException);
  }
  write(s, {vehicleRow(1), vehicleRow(2)});
  EXPECT_EQ(back(*s).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Backends, BatchWriteTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// A COPY on a connection the server has closed fails as a transient error, so the writer keeps
// the batch for a retry instead of refusing it.
TEST(PostgresCopy, LostConnectionIsTransient) {
  testing::TempDir dir;
  ConnectionPool pool(testing::testSource("postgresql", dir, testing::uniqueSchema()), 2);
  auto s = pool.acquire();
  int pid = 0;
  *s << "SELECT pg_backend_pid()", soci::into(pid);
  {
    auto other = pool.acquire();
    *other << "SELECT pg_terminate_backend(:p)", soci::use(pid);
  }
  std::vector<TestVehicleActivityRow> rows = {vehicleRow(0), vehicleRow(1)};
  std::vector<const FLQ::Tuple*> v = {&rows[0], &rows[1]};
  const DaoMethod& insert = *DaoRegistry::instance().find("VehicleActivityDAO", "insert");
  try {
    insert.write(s.connection(), v);
    FAIL() << "written on a terminated connection";
  } catch (const std::exception& e) {
    EXPECT_TRUE(isTransientError(e)) << e.what();
  }
}

}  // namespace
}  // namespace lumo::database
