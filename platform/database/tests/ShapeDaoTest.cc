// The shape persistence methods on both backends: assignments replaced on a rerun day, shapes
// reused by stop-link sequence, the newest pattern shape first, the refresh result, and the
// failure records.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Time.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"

namespace lumo::database {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;

// clock_, dir_ and schema_ are declared before pool_, so they exist when the pool is built. The
// constructor makes clock_ the runtime clock, and the destructor clears it again.
class ShapeDaoTest : public ::testing::TestWithParam<std::string> {
 protected:
  ShapeDaoTest() : pool_(testing::testSource(GetParam(), dir_, schema_), 1) {
    // Creation times come from the runtime clock: one second apart per request.
    FLQ::setClock(&clock_);
  }
  ~ShapeDaoTest() override { FLQ::setClock(nullptr); }

  // Puts in two dated_call rows (seq 1 and 2, stop "S") tying the journey to the pattern.
  // createJourneyShape refuses a journey that has none, as the last test shows.
  void journeyOf(const std::string& journey, const std::string& pattern) {
    const std::string date = "2026-12-14", stop = "S";
    for (int seq = 1; seq <= 2; ++seq) {
      *pool_.acquire() << "INSERT INTO dated_call VALUES (:j, :d, :p, :q, :s, 1, 1)",
          soci::use(journey), soci::use(date), soci::use(pattern), soci::use(seq), soci::use(stop);
    }
  }

  // Runs `dao_method` of `dao_class` with `input`; the records emitted, by port.
  std::map<FLQ::uint32, std::vector<std::shared_ptr<FLQ::Tuple>>> run(const char* dao_class,
                                                                      const char* dao_method,
                                                                      const FLQ::Tuple& input) {
    // Each request happens one second after the one before. This gives shapes distinct creation
    // times to order by, and it sets the refresh's completedat.
    clock_.advanceSeconds(1);
    const DaoMethod* m = DaoRegistry::instance().find(dao_class, dao_method);
    EXPECT_NE(m, nullptr);
    std::map<FLQ::uint32, std::vector<std::shared_ptr<FLQ::Tuple>>> out;
    m->run(*pool_.acquire(), &input,
           [&](const FLQ::Tuple& t, FLQ::uint32 port) { out[port].push_back(t.clone()); });
    return out;
  }

  // Expects one true StatusFlag on port 1 and returns the assignment from port 0. Stops are S0,
  // S1, ... at offsets 0, 100, 200, ... with one milestone.
  PTTShapeAssignment createShape(const std::string& journey, std::vector<long long> links) {
    PTTJourneyShape request;
    request.datedVehicleJourneyRef = journey;
    request.date = "2026-12-14";
    request.mileAge = 1234.5;
    // Given in reverse: the sequence is the order of seq, not of the list.
    for (std::size_t i = links.size(); i-- > 0;) {
      StopLinkSeq l;
      l.stopLink = links[i];
      l.seq = static_cast<FLQ::int32>(i + 1);
      request.stopLinks.push_back(l);
      StopSeqOffset s;
      s.stopRef = "S" + std::to_string(i);
      s.seq = static_cast<FLQ::int32>(i + 1);
      s.offset = 100.0 * static_cast<double>(i);
      request.stops.push_back(s);
    }
    MileStoneOffset m;
    m.offset = 50;
    m.seq = 1;
    request.mileStoneOffsets.push_back(m);
    auto out = run("JourneyShapeDAO", "createJourneyShape", request);
    EXPECT_EQ(out[1].size(), 1u);
    EXPECT_TRUE(out[1].at(0)->as<StatusFlag>().status);
    return out[0].at(0)->as<PTTShapeAssignment>();
  }

  // The newest pattern shape by createdat, with ties broken by id. The result is -1 if the pattern
  // has none.
  long long firstShapeOf(const std::string& pattern) {
    long long id = -1;
    *pool_.acquire() << "SELECT id FROM journey_pattern_shape WHERE journeypatternref = :p"
                        " ORDER BY createdat DESC, id DESC LIMIT 1",
        soci::use(pattern), soci::into(id);
    return id;
  }

  long long number(const std::string& sql) {
    long long n = -1;
    *pool_.acquire() << sql, soci::into(n);
    return n;
  }

  // The clock starts at 1765670400 s and moves only through run().
  FLQ::ManualClock clock_{FLQ::timestamp(1765670400, 0)};
  testing::TempDir dir_;
  std::string schema_ = testing::uniqueSchema();
  ConnectionPool pool_;
};

TEST_P(ShapeDaoTest, ShapesAreReusedBySequenceAndTheNewestComesFirst) {
  journeyOf("J1", "P1");
  journeyOf("J2", "P1");
  journeyOf("J3", "P2");
  journeyOf("J4", "P1");
  const PTTShapeAssignment a = createShape("J1", {10, 11, 12});
  EXPECT_EQ(a.journeyPatternRef, "P1");
  EXPECT_EQ(a.datedVehicleJourneyRef, "J1");
  EXPECT_EQ(a.date, "2026-12-14");
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_shape_stop_link"), 3);
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_shape_stop"), 3);
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_shape_milestone"), 1);
  // Link 10 at seq 1 confirms that stored order follows seq, not the order of the list.
  EXPECT_EQ(number("SELECT stoplinkref FROM journey_shape_stop_link WHERE stoplinkseq = 1"), 10);

  // A different link sequence makes a new shape, and it becomes P1's newest pattern shape.
  const PTTShapeAssignment b = createShape("J2", {10, 11, 13});  // another sequence
  EXPECT_NE(b.journeyShapeRef, a.journeyShapeRef);
  EXPECT_EQ(firstShapeOf("P1"), b.journeyShapeInJourneyPattern_ID);

  // The same sequence under another pattern reuses the journey_shape but gets a pattern shape of
  // its own.
  const PTTShapeAssignment c = createShape("J3", {10, 11, 12});  // same sequence, other pattern
  EXPECT_EQ(c.journeyShapeRef, a.journeyShapeRef);
  EXPECT_NE(c.journeyShapeInJourneyPattern_ID, a.journeyShapeInJourneyPattern_ID);
  EXPECT_EQ(c.journeyPatternRef, "P2");

  // Matching P1's older pattern shape reuses it and puts it first again.
  const PTTShapeAssignment d = createShape("J4", {10, 11, 12});  // P1's older shape again
  EXPECT_EQ(d.journeyShapeRef, a.journeyShapeRef);
  EXPECT_EQ(d.journeyShapeInJourneyPattern_ID, a.journeyShapeInJourneyPattern_ID);
  EXPECT_EQ(firstShapeOf("P1"), a.journeyShapeInJourneyPattern_ID);
  // Only two link sequences were seen: {10, 11, 12} and {10, 11, 13}.
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_shape"), 2);
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_assignment"), 4);
  EXPECT_EQ(number("SELECT journeyshapeinjourneypattern_id FROM journey_assignment"
                   " WHERE datedvehiclejourneyref = 'J3'"),
            c.journeyShapeInJourneyPattern_ID);
}

TEST_P(ShapeDaoTest, AssignmentOfARerunDayReplacesTheFormer) {
  journeyOf("J1", "P1");
  const PTTShapeAssignment a = createShape("J1", {1, 2});
  // The rerun builds a second pattern shape for J1. Reassigning the first must leave one
  // assignment row, not two.
  const PTTShapeAssignment b = createShape("J1", {1, 3});
  ShapeInPatternOfJourney assignment;
  assignment.datedVehicleJourneyRef = "J1";
  assignment.date = "2026-12-14";
  assignment.journeyShapeInJourneyPattern_ID = a.journeyShapeInJourneyPattern_ID;
  auto out = run("JourneyAssignmentDAO", "assignExistingShape", assignment);
  ASSERT_EQ(out[0].size(), 1u);
  EXPECT_TRUE(out[0][0]->as<StatusFlag>().status);
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_assignment"), 1);
  EXPECT_EQ(number("SELECT journeyshapeinjourneypattern_id FROM journey_assignment"),
            a.journeyShapeInJourneyPattern_ID);
  EXPECT_NE(a.journeyShapeInJourneyPattern_ID, b.journeyShapeInJourneyPattern_ID);
}

// A failed refresh is recorded as such with its counts; a later outcome of the same date replaces
// it.
TEST_P(ShapeDaoTest, RefreshResultIsOneRowPerDateWithItsOutcome) {
  RefreshOutcome outcome;
  outcome.date = "2026-12-14";
  outcome.totalDVJ = 120;
  outcome.badDVJ = 2;
  outcome.pttOnlyDVJ = 100;
  outcome.pttShapeDVJ = 18;
  outcome.failedDVJ = 3;
  outcome.refusedDVJ = 4;
  // The failed outcome is recorded first, and then the successful one for the same date must
  // replace it.
  for (bool status : {false, true}) {
    SCOPED_TRACE(status);
    outcome.status = status;
    auto out = run("RefreshResultDAO", "recordRefresh", outcome);
    ASSERT_EQ(out[0].size(), 1u);
    EXPECT_EQ(out[0][0]->as<PTTLoadStatus>().date, "2026-12-14");
    EXPECT_EQ(out[0][0]->as<PTTLoadStatus>().status, status);
    EXPECT_EQ(number("SELECT COUNT(*) FROM refresh_result"), 1);
    EXPECT_EQ(number("SELECT CASE WHEN status THEN 1 ELSE 0 END FROM refresh_result"),
              status ? 1 : 0);
    for (const auto& [column, value] :
         std::vector<std::pair<std::string, long long>>{{"totaldvj", 120},
                                                        {"baddvj", 2},
                                                        {"pttonlydvj", 100},
                                                        {"pttshapedvj", 18},
                                                        {"faileddvj", 3},
                                                        {"refuseddvj", 4}}) {
      EXPECT_EQ(number("SELECT " + column + " FROM refresh_result"), value) << column;
    }
  }
  // Two runs moved the clock to 1765670402 s, so the stored value is the second outcome's time in
  // nanoseconds.
  EXPECT_EQ(number("SELECT completedat FROM refresh_result"), 1765670402LL * 1000000000LL);
}

TEST_P(ShapeDaoTest, JourneyMissingFromTheTimetableIsRefusedAndNamesItsFailureRecord) {
  PTTJourneyShape request;
  // No dated_call rows exist for "ghost".
  request.datedVehicleJourneyRef = "ghost";
  request.date = "2026-12-14";
  const DaoMethod* m = DaoRegistry::instance().find("JourneyShapeDAO", "createJourneyShape");
  int emitted = 0;
  EXPECT_THROW(
      m->run(*pool_.acquire(), &request, [&](const FLQ::Tuple&, FLQ::uint32) { ++emitted; }),
      std::runtime_error);
  EXPECT_EQ(emitted, 0);
  EXPECT_EQ(number("SELECT COUNT(*) FROM journey_shape"), 0);
  struct Case {
    const char* dao_class;
    const char* dao_method;
    FLQ::uint32 port;
    const char* record;
  };
  for (const Case& c : std::vector<Case>{
           {"JourneyShapeDAO", "createJourneyShape", 1, "{status=false}"},
           {"JourneyAssignmentDAO", "assignExistingShape", 0, "{status=false}"},
           {"RefreshResultDAO", "recordRefresh", 0, "{date=\"2026-12-14\",status=false}"}}) {
    SCOPED_TRACE(c.dao_method);
    RefreshOutcome day;
    day.date = "2026-12-14";
    // Starts at 9, not a real port, so the check proves that failureRecord set it.
    FLQ::uint32 port = 9;
    // recordRefresh takes a RefreshOutcome; the other two methods get the shape request.
    const FLQ::Tuple& input = std::string(c.dao_class) == "RefreshResultDAO"
                                  ? static_cast<const FLQ::Tuple&>(day)
                                  : static_cast<const FLQ::Tuple&>(request);
    auto record =
        DaoRegistry::instance().find(c.dao_class, c.dao_method)->failureRecord(input, port);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(port, c.port);
    EXPECT_EQ(record->toString(), c.record);
  }
}

// With no name generator, gtest names these instances by index.
INSTANTIATE_TEST_SUITE_P(Backends, ShapeDaoTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace lumo::database
