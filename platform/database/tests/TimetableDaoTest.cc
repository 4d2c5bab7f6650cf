// The timetable query on both backends: order, call counts across pages, missing times, the load
// record and status, and dates that are no dates.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/TimetableDaos.h"
#include "platform/database/testing/Backends.h"
#include "records/TimetableRecords.h"

namespace lumo::database {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;

// Each parameter value names a backend, and every TEST_P runs once for each value given in the
// instantiation below.
class TimetableDaoTest : public ::testing::TestWithParam<std::string> {
 protected:
  // The pool holds a single connection, so each acquire in a test takes the same one back in turn.
  TimetableDaoTest() : pool_(testing::testSource(GetParam(), dir_, schema_), 1) {}

  // The stop reference is derived as "S" plus the sequence number, so a test can check stopRef
  // against stopSeq. A time of 0 is stored as given and read back as the missing time.
  void insertCall(const std::string& journey, const std::string& date, int seq,
                  long long arrival_ns, long long departure_ns, const std::string& pattern = "P1") {
    auto s = pool_.acquire();
    const std::string stop = "S" + std::to_string(seq);
    *s << "INSERT INTO dated_call (datedvehiclejourneyref, date, journeypatternref, stopseq,"
          " stopref, aimedarrivaltime, aimeddeparturetime) VALUES (:j, :d, :p, :q, :s, :a, :e)",
        soci::use(journey), soci::use(date), soci::use(pattern), soci::use(seq), soci::use(stop),
        soci::use(arrival_ns), soci::use(departure_ns);
  }

  struct Result {
    std::vector<PTTCallRow> rows;
    std::vector<PTTLoadStatus> status;
    bool status_last = false;
  };
  // Looks up the registered selectDatedCalls method and streams one date through it. Port 0
  // carries the calls and any other port carries the load status. The EXPECT inside the callback
  // fails if a call row arrives after a status, so the status must come last.
  Result load(const std::string& date) {
    const DaoMethod* m = DaoRegistry::instance().find("ProductionTimetableDAO", "selectDatedCalls");
    EXPECT_NE(m, nullptr);
    DateTrigger trigger;
    trigger.date = date;
    Result r;
    auto s = pool_.acquire();
    m->stream(*s, &trigger, [&](const FLQ::Tuple& t, FLQ::uint32 port) {
      if (port == 0) {
        EXPECT_TRUE(r.status.empty()) << "a row after the status";
        r.rows.push_back(t.as<PTTCallRow>());
      } else {
        r.status.push_back(t.as<PTTLoadStatus>());
      }
    });
    return r;
  }

  int count(const std::string& sql) {
    int n = -1;
    *pool_.acquire() << sql, soci::into(n);
    return n;
  }

  // Members are initialized in declaration order, so dir_ and schema_ must stay declared above
  // pool_; the constructor passes them to testSource when it builds pool_.
  testing::TempDir dir_;
  std::string schema_ = testing::uniqueSchema();
  ConnectionPool pool_;
};

TEST_P(TimetableDaoTest, RowsOutOfOrderComeBackOrderedAndCounted) {
  const long long t0 = 1765670400LL * 1000000000LL;  // 2025-12-14T00:00Z
  insertCall("J2", "2026-12-14", 2, t0 + 5, t0 + 7);
  // The departure is 0 because this is J1's last call. The arrival is 300 s plus 123 ns after t0,
  // which is checked below as timestamp(1765670700, 123).
  insertCall("J1", "2026-12-14", 3, t0 + 300'000'000'123, 0);
  insertCall("J2", "2026-12-14", 1, 0, t0);
  insertCall("J1", "2026-12-14", 1, 0, t0 + 100'000'000'000);
  insertCall("J1", "2026-12-14", 2, t0 + 200'000'000'000, t0 + 210'000'000'000);
  // The 2026-12-15 row must neither appear in the result nor count toward J1's stopCount, which
  // therefore stays at 3.
  insertCall("J1", "2026-12-15", 1, 0, t0);  // another day
  const Result r = load("2026-12-14");
  std::vector<std::string> order;
  for (const auto& row : r.rows) {
    order.push_back(row.datedVehicleJourneyRef.toUTF8() + "/" + std::to_string(row.stopSeq) + "/" +
                    std::to_string(row.stopCount));
    EXPECT_EQ(row.date, "2026-12-14");
    EXPECT_EQ(row.stopRef, "S" + std::to_string(row.stopSeq));
  }
  // Rows come back ordered by journey and then by stop sequence, whatever order they were inserted
  // in. Each row's stopCount is the number of calls its journey has on the queried date: 3 for J1
  // and 2 for J2.
  EXPECT_EQ(order, (std::vector<std::string>{"J1/1/3", "J1/2/3", "J1/3/3", "J2/1/2", "J2/2/2"}));
  EXPECT_EQ(r.rows[0].aimedArrivalTime, FLQ::timestamp(0, 0, 0));
  EXPECT_EQ(r.rows[2].aimedArrivalTime, FLQ::timestamp(1765670700, 123));
  EXPECT_EQ(r.rows[2].aimedDepartureTime, FLQ::timestamp(0, 0, 0));
  ASSERT_EQ(r.status.size(), 1u);
  EXPECT_EQ(r.status[0].date, "2026-12-14");
  EXPECT_TRUE(r.status[0].status);
  // Loading the day also writes one successful row to timetable_load for that date.
  EXPECT_EQ(count("SELECT COUNT(*) FROM timetable_load WHERE date = '2026-12-14' AND status"), 1);
}

// A journey split across two pages still carries its whole call count.
TEST_P(TimetableDaoTest, CallCountsHoldAcrossPages) {
  {
    auto s = pool_.acquire();
    // One transaction groups all 5400 inserts into a single commit.
    soci::transaction tx(*s);
    // 180 journeys with 30 calls each; the INSERT has no column list, so it relies on dated_call's
    // columns following this order.
    for (int j = 0; j < 180; ++j) {
      for (int seq = 1; seq <= 30; ++seq) {
        const std::string journey = "J" + std::to_string(1000 + j);
        const std::string date = "2026-12-14", pattern = "P", stop = "S";
        const long long t = 1000000000LL * (1000 + seq);
        *s << "INSERT INTO dated_call VALUES (:j, :d, :p, :q, :s, :a, :e)", soci::use(journey),
            soci::use(date), soci::use(pattern), soci::use(seq), soci::use(stop), soci::use(t),
            soci::use(t);
      }
    }
    tx.commit();
  }
  const Result r = load("2026-12-14");
  ASSERT_EQ(r.rows.size(), 180u * 30u);
  for (std::size_t i = 0; i < r.rows.size(); ++i) {
    ASSERT_EQ(r.rows[i].stopCount, 30) << i;
    // Row i belongs to journey 1000 + i/30 with sequence i%30 + 1. For example, row 31 is J1001
    // with sequence 2, and every row must still report a stopCount of 30.
    ASSERT_EQ(r.rows[i].stopSeq, static_cast<int>(i % 30) + 1) << i;
    ASSERT_EQ(r.rows[i].datedVehicleJourneyRef, "J" + std::to_string(1000 + i / 30)) << i;
  }
}

// A table filled by hand may hold NULL where the timetable gives no time: it is the missing time,
// like 0, and costs no other journey its place in the day.
TEST_P(TimetableDaoTest, NullAimedTimeIsMissingAndTheDayLoads) {
  {
    auto s = pool_.acquire();
    *s << "DROP TABLE dated_call";
    *s << "CREATE TABLE dated_call (datedvehiclejourneyref TEXT NOT NULL, date TEXT NOT NULL,"
          " journeypatternref TEXT NOT NULL, stopseq INTEGER NOT NULL, stopref TEXT NOT NULL,"
          " aimedarrivaltime BIGINT, aimeddeparturetime BIGINT,"
          " PRIMARY KEY (datedvehiclejourneyref, date, stopseq))";
  }
  const long long t = 1797206400LL * 1000000000LL;  // 2026-12-14T00:00Z
  insertCall("J1", "2026-12-14", 1, 0, t);
  insertCall("J1", "2026-12-14", 2, t, 0);
  insertCall("J2", "2026-12-14", 1, 0, t);
  insertCall("J2", "2026-12-14", 2, t, t);
  insertCall("J2", "2026-12-14", 3, t, 0);
  insertCall("J3", "2026-12-14", 1, 0, t);
  insertCall("J3", "2026-12-14", 2, t, 0);
  *pool_.acquire() << "UPDATE dated_call SET aimedarrivaltime = NULL WHERE stopseq = 1";
  *pool_.acquire() << "UPDATE dated_call SET aimeddeparturetime = NULL"
                      " WHERE datedvehiclejourneyref = 'J2' AND stopseq = 2";
  const Result r = load("2026-12-14");
  ASSERT_EQ(r.rows.size(), 7u);
  for (const PTTCallRow& row : r.rows) {
    SCOPED_TRACE(row.datedVehicleJourneyRef.toUTF8() + "/" + std::to_string(row.stopSeq));
    const bool null_departure = row.datedVehicleJourneyRef == "J2" && row.stopSeq == 2;
    EXPECT_EQ(row.aimedArrivalTime,
              row.stopSeq == 1 ? FLQ::timestamp() : FLQ::timestamp(1797206400, 0));
    // Departure seconds are zero exactly for J2's second call, whose departure is set to NULL, and
    // for each journey's last call, inserted with 0: J1/2, J2/3 and J3/2.
    EXPECT_EQ(row.aimedDepartureTime.getSeconds() == 0,
              null_departure || row.stopSeq == row.stopCount);
  }
  ASSERT_EQ(r.status.size(), 1u);
  EXPECT_TRUE(r.status[0].status);
}

TEST_P(TimetableDaoTest, TextThatIsNoDateRunsNoQuery) {
  // This single row must survive every bad date tried below.
  insertCall("J1", "2026-12-14", 1, 0, 5);
  const DaoMethod* m = DaoRegistry::instance().find("ProductionTimetableDAO", "selectDatedCalls");
  for (const char* date :
       {"2026-12-14'; DROP TABLE dated_call; --", "2026-12-14' OR '1'='1", "", "2026-02-30"}) {
    SCOPED_TRACE(date);
    DateTrigger trigger;
    trigger.date = date;
    auto s = pool_.acquire();
    int emitted = 0;
    // The date is refused with invalid_argument before any tuple is emitted.
    EXPECT_THROW(m->stream(*s, &trigger, [&](const FLQ::Tuple&, FLQ::uint32) { ++emitted; }),
                 std::invalid_argument);
    EXPECT_EQ(emitted, 0);
    // The port starts at 9 so the check below shows that failureRecord wrote it. The failure
    // record goes out on the status port, carrying the date exactly as given and a false status.
    FLQ::uint32 port = 9;
    auto failure = m->failureRecord(trigger, port);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(port, 1u);
    EXPECT_EQ(failure->as<PTTLoadStatus>().date, date);
    EXPECT_FALSE(failure->as<PTTLoadStatus>().status);
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM dated_call"), 1);
  // Neither the query nor the load record ran for any bad date, so timetable_load stays empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM timetable_load"), 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, TimetableDaoTest, ::testing::Values("sqlite", "postgresql"));

TEST(ServiceDate, OnlyCalendarDatesWrittenYYYYMMDD) {
  struct Case {
    const char* text;
    bool date;
  };
  // Only a real calendar date with four, two and two digits separated by hyphens is accepted.
  // 2024-02-29 passes as a leap day while 2026-02-29 fails; month 13 or 00, misplaced digits,
  // other separators, no separators, a trailing space and a leading sign are all refused.
  for (const Case& c : std::vector<Case>{{"2026-12-14", true},
                                         {"2024-02-29", true},
                                         {"2026-02-29", false},
                                         {"2026-13-01", false},
                                         {"2026-00-10", false},
                                         {"2026-1-014", false},
                                         {"2026/12/14", false},
                                         {"20261214", false},
                                         {"2026-12-14 ", false},
                                         {"+026-12-14", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(isServiceDate(c.text), c.date);
  }
}

}  // namespace
}  // namespace lumo::database
