// The JourneyHistoryDAO methods on both backends: row order and pointCount, the notice's shape,
// sample interval and `id > notifyID`, and the cutoff (the start of the current minute less 60 s):
// taken once for the two initial statements, at each call for a shape's update id.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <string>
#include <vector>

#include "operators/history/records/HistoryRecords.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Time.h"
#include "records/HistoryNoticeRecords.h"

namespace lumo::database {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;

constexpr long long kSecond = 1000000000LL;
// Runtime clock at 10:00:30 of some day; the cutoff is then 09:59:00.
constexpr long long kNow = 1'800'000'030;  // a multiple of 60 plus 30
constexpr long long kCutoff = kNow - 30 - 60;

class HistoryDaoTest : public ::testing::TestWithParam<std::string> {
 protected:
  HistoryDaoTest() : pool_(testing::testSource(GetParam(), dir_, schema_), 1) {
    FLQ::setClock(&clock_);
    auto s = pool_.acquire();
    *s << "INSERT INTO journey_shape (id, mileage, createdat) VALUES (1, 100, 0)";
    for (long long shape : {7, 8}) {
      const std::string pattern = "P" + std::to_string(shape);
      *s << "INSERT INTO journey_pattern_shape (id, journeypatternref, journeyshaperef, createdat)"
            " VALUES (:i, :p, 1, 0)",
          soci::use(shape), soci::use(pattern);
    }
  }
  ~HistoryDaoTest() override { FLQ::setClock(nullptr); }

  // Stores trajectory `id` of `shape` at `stored_s` with the given times (pointseq 1, 2, ...;
  // inserted in reverse so only ORDER BY gives milestone order).
  void store(long long id, long long shape, int interval, long long stored_s,
             std::vector<int> times) {
    auto s = pool_.acquire();
    const std::string pattern = "P" + std::to_string(shape), journey = "J" + std::to_string(id);
    const long long at = stored_s * kSecond;
    *s << "INSERT INTO journey_trajectory (id, journeyshapeinjourneypattern_id, journeypatternref,"
          " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
          " VALUES (:i, :s, :p, :j, '2026-12-14', :n, :t)",
        soci::use(id), soci::use(shape), soci::use(pattern), soci::use(journey),
        soci::use(interval), soci::use(at);
    for (int seq = static_cast<int>(times.size()); seq >= 1; --seq) {
      *s << "INSERT INTO journey_trajectory_point (batchref, pointseq, time) VALUES (:b, :q, :t)",
          soci::use(id), soci::use(seq), soci::use(times[seq - 1]);
    }
  }

  std::string run(const char* method, const FLQ::Tuple* input) {
    const DaoMethod* m = DaoRegistry::instance().find("JourneyHistoryDAO", method);
    EXPECT_NE(m, nullptr);
    std::string out;
    m->stream(*pool_.acquire(), input, [&](const FLQ::Tuple& t, FLQ::uint32 port) {
      EXPECT_EQ(port, 0u);
      if (!out.empty()) out += ' ';
      if (t.getTypeString() == rec::ShapeUpdateId::kTypeString) {
        const auto& u = t.as<rec::ShapeUpdateId>();
        out +=
            std::to_string(u.journeyShapeInJourneyPattern_ID) + ":" + std::to_string(u.lastUpateID);
      } else {
        const auto& r = t.as<rec::JourneyPointHistoryRow>();
        out += std::to_string(r.batchRef) + "/" +
               std::to_string(r.journeyShapeInJourneyPattern_ID) + r.journeyPatternRef.toUTF8() +
               "/" + std::to_string(r.pointCount) + "/" + std::to_string(r.pointSeq) + "=" +
               std::to_string(r.time);
      }
    });
    return out;
  }

  testing::TempDir dir_;
  std::string schema_ = testing::uniqueSchema();
  ConnectionPool pool_;
  FLQ::ManualClock clock_{FLQ::timestamp(kNow, 0)};
};

TEST_P(HistoryDaoTest, UpdateIdsAreTheNewestStoredBeforeTheCutoff) {
  store(1, 7, 4, kCutoff - 500, {0, 10});
  store(2, 7, 4, kCutoff, {0, 11});      // at the cutoff: in
  store(3, 7, 4, kCutoff + 1, {0, 12});  // 89 s before the query, but in this minute's lag: out
  store(4, 8, 4, kNow, {0, 13});         // only a new one: shape 8 has none yet
  EXPECT_EQ(run("lastUpdateIds", nullptr), "7:2");
  rec::ShapeIdKey key;
  key.journeyShapeInJourneyPattern_ID = 7;
  EXPECT_EQ(run("lastUpdateId", &key), "7:2");
  key.journeyShapeInJourneyPattern_ID = 8;
  EXPECT_EQ(run("lastUpdateId", &key), "");
  clock_.advanceSeconds(60);  // next minute: everything but trajectory 4 is old enough
  key.journeyShapeInJourneyPattern_ID = 7;
  EXPECT_EQ(run("lastUpdateId", &key), "7:3");
}

// The initial update ids and the initial journeys run on two threads a moment apart: a minute
// boundary between them must not move the end of either, or the first notified query would skip
// (or read again) the journeys in between.
TEST_P(HistoryDaoTest, TheInitialLoadsShareOneCutoffAcrossAMinuteBoundary) {
  store(1, 7, 4, kCutoff - 10, {0, 10});
  store(2, 7, 4, kCutoff + 30, {0, 11});  // before the next minute's cutoff
  EXPECT_EQ(run("lastUpdateIds", nullptr), "7:1");
  clock_.advanceSeconds(60);
  rec::SampleIntervalTrigger trigger;
  trigger.sampleInterval = 4;
  EXPECT_EQ(run("journeyPoints", &trigger), "1/7P7/2/1=0 1/7P7/2/2=10");
  EXPECT_EQ(run("lastUpdateIds", nullptr), "7:1");
}

TEST_P(HistoryDaoTest, InitialPointsEndAtEachShapesUpdateIdInMilestoneOrder) {
  store(1, 7, 4, kCutoff - 10, {0, 10, 25});
  store(2, 8, 4, kCutoff - 5, {0, 9});
  store(3, 7, 2, kCutoff - 5, {0, 1});   // another sample interval
  store(4, 7, 4, kCutoff + 10, {0, 8});  // after the update id: left to the notified queries
  rec::SampleIntervalTrigger trigger;
  trigger.sampleInterval = 4;
  EXPECT_EQ(run("journeyPoints", &trigger),
            "1/7P7/3/1=0 1/7P7/3/2=10 1/7P7/3/3=25 2/8P8/2/1=0 2/8P8/2/2=9");
}

TEST_P(HistoryDaoTest, NotifiedPointsAreTheShapesJourneysAfterTheNotifyId) {
  store(1, 7, 4, kCutoff - 10, {0, 10});
  store(2, 8, 4, kCutoff - 5, {0, 9});
  store(3, 7, 4, kNow, {0, 20, 30});  // newest: no cutoff here
  store(4, 7, 2, kNow, {0, 1});
  rec::HistoryQueryNotification notice;
  notice.journeyShapeInJourneyPattern_ID = 7;
  notice.sampleInterval = 4;
  notice.notifyID = -1;
  EXPECT_EQ(run("notifiedPoints", &notice),
            "1/7P7/2/1=0 1/7P7/2/2=10 3/7P7/3/1=0 3/7P7/3/2=20 3/7P7/3/3=30");
  notice.notifyID = 1;
  EXPECT_EQ(run("notifiedPoints", &notice), "3/7P7/3/1=0 3/7P7/3/2=20 3/7P7/3/3=30");
  notice.notifyID = 3;
  EXPECT_EQ(run("notifiedPoints", &notice), "");
}

INSTANTIATE_TEST_SUITE_P(Backends, HistoryDaoTest, ::testing::Values("sqlite", "postgresql"));

}  // namespace
}  // namespace lumo::database
