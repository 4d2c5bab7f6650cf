// Parent rows with their list elements as child rows, on both backends: ids returned in order and
// referenced by the children, values bound (texts that SQL or COPY would misread), one
// transaction per batch, and ids that agree with rows numbered by the database itself.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <set>

#include "platform/database/ConnectionPool.h"
#include "platform/database/ParentChildInsertMethod.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

// One element of the eta list. The type string given to FLQ_TUPLE names the same five fields, in
// the same order as the member list after it.
struct TestStop : FLQ::TupleBase<TestStop> {
  FLQ::ustring stop;
  FLQ::int32 seq = 0;
  FLQ::timestamp arrive;
  FLQ::timestamp depart;
  FLQ::float64 confidence = 0;
  FLQ_TUPLE(TestStop,
            "tuple<ustring stop,int32 seq,timestamp arrive,timestamp depart,float64 confidence>",
            stop, seq, arrive, depart, confidence)
};

// The parent tuple. Its eta list holds the elements that become child rows, and its type string
// repeats TestStop's type inside list<...>.
struct TestForecast : FLQ::TupleBase<TestForecast> {
  FLQ::ustring datedVehicleJourneyRef, dataFrameRef, vehicle;
  FLQ::float64 offset = 0;
  FLQ::timestamp time, forecastTime;
  FLQ::list<TestStop> eta;
  FLQ_TUPLE(TestForecast,
            "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
            "float64 offset,timestamp time,timestamp forecastTime,list<tuple<ustring stop,"
            "int32 seq,timestamp arrive,timestamp depart,float64 confidence>> eta>",
            datedVehicleJourneyRef, dataFrameRef, vehicle, offset, time, forecastTime, eta)
};

// Built once, as a function-local static, and shared by every test. The six parent fields go to
// eta_forecast and each element of "eta", read as TestStop, goes to eta_forecast_stop's five
// columns. The tests then find a parent's children with forecastref = id.
const ParentChildInsertMethod& method() {
  static const ParentChildInsertMethod m(
      {"eta_forecast",
       {"datedVehicleJourneyRef", "dataFrameRef", "vehicle", "offset", "time", "forecastTime"}},
      listElements<TestStop>("eta"),
      {"eta_forecast_stop", {"stop", "seq", "arrive", "depart", "confidence"}}, "forecastRef");
  return m;
}

// Values differ with n, and `text` is appended to the journey and to every stop name. For example,
// forecast(3, 3) has stops seq 1..3, arriving at 1700000120, 180 and 240 s, with confidence 1/3,
// 1/4 and 1/5.
TestForecast forecast(int n, int stops, const std::string& text = "") {
  TestForecast f;
  f.datedVehicleJourneyRef = FLQ::ustring("DVJ-" + std::to_string(n) + text);
  f.dataFrameRef = "2026-12-14";
  f.vehicle = FLQ::ustring("bus-" + std::to_string(n));
  f.offset = 100.5 + n;
  // The 250000000 ns part is checked on read-back as seconds * 1000000000 + nanoseconds, so
  // sub-second precision must survive the insert.
  f.time = FLQ::timestamp(1700000000 + n, 250000000u);
  f.forecastTime = FLQ::timestamp(1700000001 + n, 0);
  for (int s = 1; s <= stops; ++s) {
    TestStop e;
    e.stop = FLQ::ustring("stop-" + std::to_string(s) + text);
    e.seq = s;
    e.arrive = FLQ::timestamp(1700000060 + 60 * s, 0);
    e.depart = e.arrive;
    // Fractions like 1/3 are not exact in binary, and they are compared with EXPECT_EQ, so the
    // stored double must come back bit for bit.
    e.confidence = 1.0 / (s + 2);
    f.eta.push_back(e);
  }
  return f;
}

// dir_ is declared before pool_, so it is built first; the pool's initializer needs it. Each
// backend gets a fresh schema and a pool of one connection.
class ParentChildInsertTest : public ::testing::TestWithParam<std::string> {
 protected:
  ParentChildInsertTest()
      : pool_(testing::testSource(GetParam(), dir_, testing::uniqueSchema()), 1) {}
  // All rows are inserted through one lease in one transaction. With commit false, or when insert
  // throws, the soci::transaction is destroyed uncommitted and rolls back. The ids come back in
  // the order of `rows`.
  std::vector<long long> write(const std::vector<TestForecast>& rows, bool commit = true) {
    std::vector<const FLQ::Tuple*> view;
    for (const auto& r : rows) view.push_back(&r);
    auto s = pool_.acquire();
    soci::transaction tx(*s);
    auto ids = method().insert(s.connection(), view);
    if (commit) tx.commit();
    return ids;
  }
  int count(const std::string& table) {
    auto s = pool_.acquire();
    int n = 0;
    *s << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
  }
  testing::TempDir dir_;
  ConnectionPool pool_;
};

TEST_P(ParentChildInsertTest, EachParentGetsItsOwnChildrenUnderTheIdReturned) {
  // Quotes, a tab, a newline, COPY's \N, a statement fragment and non-ASCII letters. Each must
  // arrive unchanged as a bound value.
  const std::string odd = "<&\"'\t\n\\N'); DROP TABLE eta_forecast; --Åby";
  // The middle parent has no children, so the returned ids must stay aligned with the rows even
  // when a parent adds no child rows.
  const std::vector<TestForecast> rows = {forecast(1, 1), forecast(2, 0), forecast(3, 3, odd)};
  const auto ids = write(rows);
  ASSERT_EQ(ids.size(), 3u);
  auto s = pool_.acquire();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    std::string journey;
    long long time = 0;
    double offset = 0;
    *s << "SELECT datedvehiclejourneyref, time, \"offset\" FROM eta_forecast WHERE id = :id",
        soci::use(ids[i]), soci::into(journey), soci::into(time), soci::into(offset);
    EXPECT_EQ(journey, rows[i].datedVehicleJourneyRef.toUTF8());
    EXPECT_EQ(time, rows[i].time.getSeconds() * 1000000000LL + rows[i].time.getNanoseconds());
    EXPECT_EQ(offset, rows[i].offset);
    soci::rowset<soci::row> stops =
        (s->prepare << "SELECT stop, seq, arrive, confidence FROM eta_forecast_stop"
                       " WHERE forecastref = :id ORDER BY seq",
         soci::use(ids[i]));
    std::size_t n = 0;
    for (const soci::row& r : stops) {
      // Stops an extra child before it indexes past the list; the check after the loop catches
      // missing children.
      ASSERT_LT(n, rows[i].eta.size());
      const TestStop& e = rows[i].eta[n++];
      EXPECT_EQ(r.get<std::string>(0), e.stop.toUTF8());
      EXPECT_EQ(r.get<int>(1), e.seq);
      // arrive has no nanosecond part, so only the seconds, scaled to nanoseconds, are expected.
      EXPECT_EQ(r.get<long long>(2), e.arrive.getSeconds() * 1000000000LL);
      EXPECT_EQ(r.get<double>(3), e.confidence);
    }
    EXPECT_EQ(n, rows[i].eta.size());
  }
}

// Batches larger than one multi-row statement, and rows that the database numbers itself in
// between, so that reserved and generated ids must come from one numbering.
TEST_P(ParentChildInsertTest, LargeBatchesAndRowsNumberedByTheDatabaseShareOneNumbering) {
  std::vector<TestForecast> rows;
  // 120 parents with 20 children each: 2400 child rows in one batch.
  for (int i = 0; i < 120; ++i) rows.push_back(forecast(i, 20));
  const auto first = write(rows);
  {
    auto s = pool_.acquire();
    *s << "INSERT INTO eta_forecast (datedvehiclejourneyref, dataframeref, vehicle, \"offset\","
          " time, forecasttime) VALUES ('x', 'y', 'z', 0, 0, 0)";
  }
  const auto second = write(rows);
  // 120 + 1 + 120 parent rows.
  EXPECT_EQ(count("eta_forecast"), 241);
  EXPECT_EQ(count("eta_forecast_stop"), 2 * 120 * 20);
  std::set<long long> all(first.begin(), first.end());
  all.insert(second.begin(), second.end());
  // 240 distinct ids means that no id reserved for the second batch repeats one from the first.
  EXPECT_EQ(all.size(), 240u);
  auto s = pool_.acquire();
  int orphans = 0, wrong = 0;
  *s << "SELECT COUNT(*) FROM eta_forecast_stop c LEFT JOIN eta_forecast p ON p.id = c.forecastref"
        " WHERE p.id IS NULL",
      soci::into(orphans);
  *s << "SELECT COUNT(*) FROM eta_forecast p WHERE p.vehicle <> 'z' AND"
        " (SELECT COUNT(*) FROM eta_forecast_stop c WHERE c.forecastref = p.id) <> 20",
      soci::into(wrong);
  // wrong counts batch parents without exactly 20 children; orphans counts children whose
  // forecastref matches no parent.
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(orphans, 0);
}

// The caller's transaction holds the whole batch: rolled back, or refused for one child, nothing
// of it stays.
TEST_P(ParentChildInsertTest, TheBatchIsTheCallersTransaction) {
  // Not committed, so both parents and their six children roll back.
  write({forecast(1, 3), forecast(2, 3)}, false);
  EXPECT_EQ(count("eta_forecast"), 0);
  TestForecast bad = forecast(3, 2);
  // The duplicate seq makes the child insert fail, and the whole batch goes with it, including
  // forecast(4, 3).
  bad.eta[1].seq = 1;  // the child key (forecastref, seq) twice
  EXPECT_THROW(write({forecast(4, 3), bad}), soci::soci_error);
  EXPECT_EQ(count("eta_forecast"), 0);
  EXPECT_EQ(count("eta_forecast_stop"), 0);
}

// The backend name is used as the test name.
INSTANTIATE_TEST_SUITE_P(Backends, ParentChildInsertTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace lumo::database
