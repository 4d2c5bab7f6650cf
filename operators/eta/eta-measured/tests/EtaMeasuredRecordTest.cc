// Vehicle positions of the measured-record operator: the track cases, the stops passed and the
// records emitted, the link states and the sweep of old tracks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "operators/eta/eta-measured/EtaMeasuredRecord.h"
#include "operators/eta/eta-measured/tests/LineFixture.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace etaFused {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaRecord;
using FLQ::testing::OperatorHarness;
using testing::lineShape;
using testing::position;
using testing::shapeRecord;
using testing::stopList;

// Stops of the worked example on a shape of 16 vertices 100 m apart (1,500 m).
const std::vector<std::pair<std::string, double>> kStops = {
    {"S900", 900}, {"S990", 990}, {"S1100", 1100}, {"S1250", 1250}, {"S1330", 1330}};

class MeasuredPositions : public ::testing::Test {
 protected:
  MeasuredPositions() : level_(FLQ::app_trace_level.exchange(FLQ::T_DEBUG)) {
    h_ =
        OperatorHarness::of<EtaMeasuredRecord>({.name = "etaFused::EtaMeasuredRecord",
                                                .constants = {{"methodId", "3"}, {"expire", "900"}},
                                                .inputs = 3});
    h_->push(stopList("P", 7, 100, kStops), 0);
    h_->push(shapeRecord("P", 7, 100, lineShape(16, 100)), 1);
  }
  ~MeasuredPositions() override { FLQ::app_trace_level = level_; }

  EtaMeasuredRecord& op() { return static_cast<EtaMeasuredRecord&>(h_->op()); }
  void drive(double offset, FLQ::timestamp time, bool onRoute = true, FLQ::int64 id = 7,
             FLQ::uint64 version = 100) {
    h_->push(position("V", "P", id, version, offset, time, onRoute), 2);
  }
  // A track at 1,000 m at 100 s whose last passed stop is the one at 990 m (at 99.25 s).
  void setUp() {
    drive(960, FLQ::timestamp(97, 0));
    drive(1000, FLQ::timestamp(100, 0));
    ASSERT_TRUE(h_->tuples<EtaRecord>(0).empty());
  }

  int level_;
  std::unique_ptr<OperatorHarness> h_;
};

struct Pos {
  double offset;
  double time;  // seconds
  bool onRoute = true;
};
struct Rec {
  const char* begin;
  const char* end;
  double beginTime;  // seconds
  double endTime;
};

FLQ::timestamp at(double seconds) {
  const double whole = std::floor(seconds);
  return FLQ::timestamp(static_cast<FLQ::int64>(whole),
                        static_cast<FLQ::uint32>(std::llround((seconds - whole) * 1e9)));
}

TEST_F(MeasuredPositions, TrackCases) {
  struct Case {
    const char* name;
    std::vector<Pos> after_setup;
    std::vector<Rec> records;
  };
  const std::vector<Case> cases = {
      {"worked example: 990 passed again, 1100 and 1250 passed, 1330 not yet",
       {{1300, 130}},
       {{"S990", "S1100", 99, 110}, {"S1100", "S1250", 110, 125}}},
      {"a stop exactly 20 m behind is scanned, one exactly 20 m ahead is not",
       {{1010, 102}, {1080, 108}, {1200, 118}},
       // 990, exactly 20 m behind 1,010 m, is passed again on the move to 1,080 m; 1100, exactly
       // 20 m beyond 1,080 m, only on the next move.
       {{"S990", "S1100", 102 - 20 * 6.0 / 70, 118 - 100 * 10.0 / 120}}},
      {"speed exactly 50: the track moves on without stops", {{1500, 110}, {1600, 120}}, {}},
      {"two positions in one second: the track moves on without stops",
       {{1050, 100.5}, {1300, 130}},
       {{"S990", "S1100", 99.25, 106.5}, {"S1100", "S1250", 106.5, 124.5}}},
      {"an equal time restarts the track",
       {{1100, 100}, {1300, 130}},
       {{"S1100", "S1250", 100, 122.5}}},
      {"back 10 m: the track blends to 995 m and keeps its time",
       {{990, 105}, {1300, 130}},
       {{"S990", "S1100", 100 - 5 * 30.0 / 305, 100 + 105 * 30.0 / 305},
        {"S1100", "S1250", 100 + 105 * 30.0 / 305, 100 + 255 * 30.0 / 305}}},
      {"back 20 m restarts the track",
       {{980, 105}, {1300, 130}},
       {{"S990", "S1100", 105.78125, 114.375}, {"S1100", "S1250", 114.375, 126.09375}}},
      {"off route and back: no record across the gap",
       {{1100, 110, false}, {1200, 120}, {1300, 130}},
       {}},
      {"beyond the last vertex the stops are still passed",
       {{1520, 130}},
       {{"S990", "S1100", 100 - 10 * 30.0 / 520, 100 + 100 * 30.0 / 520},
        {"S1100", "S1250", 100 + 100 * 30.0 / 520, 100 + 250 * 30.0 / 520},
        {"S1250", "S1330", 100 + 250 * 30.0 / 520, 100 + 330 * 30.0 / 520}}},
      {"the same offset twice passes no stop; the next move passes them",
       // The move to 1,085 m in the same second passes nothing, so 1100 lies within 20 m ahead
       // of the track when the vehicle stands still.
       {{1085, 100.5}, {1085, 110}, {1300, 130}},
       {{"S990", "S1100", 99.25, 110 + 15 * 20.0 / 215},
        {"S1100", "S1250", 110 + 15 * 20.0 / 215, 110 + 165 * 20.0 / 215}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_->push(position("V", "P", 7, 100, 0, FLQ::timestamp(0, 0), false), 2);  // no track
    h_->clearOutput();
    setUp();
    for (const Pos& p : c.after_setup) drive(p.offset, at(p.time), p.onRoute);
    const std::vector<EtaRecord> out = h_->tuples<EtaRecord>(0);
    ASSERT_EQ(out.size(), c.records.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(out[i].beginStop, FLQ::ustring(c.records[i].begin));
      EXPECT_EQ(out[i].endStop, FLQ::ustring(c.records[i].end));
      EXPECT_NEAR(out[i].beginTime.getTimeInSeconds(), c.records[i].beginTime, 1e-6);
      EXPECT_NEAR(out[i].endTime.getTimeInSeconds(), c.records[i].endTime, 1e-6);
    }
  }
}

TEST_F(MeasuredPositions, RecordCarriesThePositionAndTheSettings) {
  setUp();
  drive(1300, FLQ::timestamp(130, 0));
  const std::vector<EtaRecord> out = h_->tuples<EtaRecord>(0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].datedVehicleJourneyRef, FLQ::ustring("DVJ-V"));
  EXPECT_EQ(out[0].journeyPatternRef, FLQ::ustring("P"));
  EXPECT_EQ(out[0].journeyShapeInJourneyPattern_ID, 7);
  EXPECT_EQ(out[0].shapeVersionTime, 100u);
  EXPECT_EQ(out[0].methodId, 3u);
  EXPECT_EQ(out[0].expire, 900u);
  EXPECT_EQ(out[0].confidence, 1.0f);
  EXPECT_EQ(out[0].beginTime, FLQ::timestamp(99, 0));
  EXPECT_EQ(out[0].endTime.getMachineId(), 0);
}

TEST_F(MeasuredPositions, TrackAfterMoves) {
  struct Case {
    const char* name;
    Pos p;
    double offset;  // of the track afterwards
    double time;
    FLQ::uint64 count;
  };
  const std::vector<Case> cases = {
      {"forward", {1300, 130}, 1300, 130, 3},
      {"back 10 m", {990, 105}, 995, 100, 3},
      {"back 20 m", {980, 105}, 980, 105, 1},
      {"speed 50", {1500, 110}, 1500, 110, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h_->push(position("V", "P", 7, 100, 0, FLQ::timestamp(0, 0), false), 2);  // no track
    h_->clearOutput();
    setUp();
    drive(c.p.offset, at(c.p.time));
    const monitored_state_t& t = op().getMonitoredState().at(FLQ::ustring("V"));
    EXPECT_EQ(t.offset, c.offset);
    EXPECT_EQ(t.recordTime, at(c.time));
    EXPECT_EQ(t.count, c.count);
  }
}

// Link states: the first move over a segment sets its speed; a later one blends its speed in by
// weight and the share of the segment covered; implausible moves and moves beyond the last vertex
// leave them alone.
TEST_F(MeasuredPositions, LinkStates) {
  drive(950, FLQ::timestamp(95, 0));
  drive(1050, FLQ::timestamp(105, 0));  // 10 m/s over segments 9 and 10
  const link_map_t& links = op().getLinkState().at(0);
  ASSERT_EQ(links.size(), 2u);
  for (const auto& [link, state] : links) {
    EXPECT_EQ(state.avgSpeed, 10);
    EXPECT_EQ(state.maxSpeed, 10);
    EXPECT_EQ(state.updated, 105);
  }
  drive(1350, FLQ::timestamp(125, 0));  // 15 m/s over the rest of 10, then 11, 12 and 13
  ASSERT_EQ(links.size(), 5u);
  std::vector<double> speeds;
  for (const auto& [link, state] : links) speeds.push_back(state.avgSpeed);
  std::sort(speeds.begin(), speeds.end());
  EXPECT_EQ(speeds[0], 10);  // segment 9, not covered
  EXPECT_GT(speeds[1], 11);  // segment 10: about half covered at weight 0.91
  EXPECT_LT(speeds[1], 13);
  EXPECT_EQ(speeds[2], 15);
  EXPECT_EQ(speeds[4], 15);
  for (const auto& [link, state] : links) EXPECT_EQ(state.maxSpeed, state.avgSpeed);

  const cat_link_map_t before = op().getLinkState();
  drive(1500, FLQ::timestamp(128, 0));  // 50 m/s
  drive(1600, FLQ::timestamp(140, 0));  // beyond the last vertex
  EXPECT_TRUE(h_->logged("Seqnum exceeds size of route"));
  ASSERT_EQ(links.size(), 5u);
  auto was = before.at(0).begin();
  for (const auto& [link, state] : links) {
    EXPECT_EQ(state.avgSpeed, was->second.avgSpeed);
    EXPECT_EQ(state.updated, was->second.updated);
    ++was;
  }
}

TEST_F(MeasuredPositions, ShapeVersions) {
  setUp();
  // A position on shape 8 of an older version: ignored, the track stays.
  drive(1300, FLQ::timestamp(130, 0), true, 8, 90);
  EXPECT_TRUE(h_->logged("Ignore vehicle V using older shape for P"));
  EXPECT_EQ(op().getMonitoredState().at(FLQ::ustring("V")).offset, 1000);
  // Of an equal version: the entry goes; positions find none until shape and stops come again.
  drive(1300, FLQ::timestamp(130, 0), true, 8, 100);
  EXPECT_TRUE(h_->logged("Remove older journey pattern P"));
  EXPECT_EQ(op().getJourneyPatterns().count(FLQ::ustring("P")), 0u);
  drive(1300, FLQ::timestamp(131, 0), true, 8, 100);
  EXPECT_TRUE(h_->logged("Cannot find journey pattern P for vehicle V"));
  EXPECT_TRUE(h_->tuples<EtaRecord>(0).empty());
}

// Two vehicles on two shapes of one pattern published in the same second delete each other's
// entry: each position of the other shape removes it, so neither gets records.
TEST_F(MeasuredPositions, TwoShapesOfOnePatternInOneSecondDeleteEachOther) {
  h_->push(stopList("P", 8, 100, kStops), 0);
  h_->push(shapeRecord("P", 8, 100, lineShape(16, 100)), 1);  // entry now of shape 8
  for (int i = 0; i < 4; ++i) {
    h_->push(position("A", "P", 7, 100, 900 + 100 * i, FLQ::timestamp(100 + 10 * i, 0)), 2);
    h_->push(position("B", "P", 8, 100, 900 + 100 * i, FLQ::timestamp(100 + 10 * i, 0)), 2);
    h_->push(stopList("P", 8 - i % 2, 100, kStops), 0);
    h_->push(shapeRecord("P", 8 - i % 2, 100, lineShape(16, 100)), 1);
  }
  EXPECT_TRUE(h_->tuples<EtaRecord>(0).empty());
  EXPECT_TRUE(h_->logged("Remove older journey pattern P"));
}

TEST_F(MeasuredPositions, ShrunkGeometryUnderTheSameShapeId) {
  setUp();
  drive(1450, FLQ::timestamp(145, 0));  // the track's segment is 14
  // The same shape id, now 6 vertices 300 m apart.
  h_->push(shapeRecord("P", 7, 100, lineShape(6, 300)), 1);
  EXPECT_NO_THROW(drive(1480, FLQ::timestamp(148, 0)));
  EXPECT_NO_THROW(drive(1520, FLQ::timestamp(152, 0)));
  EXPECT_FALSE(h_->failed());
  EXPECT_EQ(op().getMonitoredState().at(FLQ::ustring("V")).offset, 1520);
}

// The binding answers every vertex past a shape's end with the shape's length, so a track's
// segment left past the end of a shrunk geometry changes no passing time. What it would change
// is the track itself: a position beyond the new end leaves the walk nothing to move along, and
// the track must then hold the new last vertex, not the old segment 14 that names none.
TEST_F(MeasuredPositions, TrackSegmentStaysOnAShrunkGeometry) {
  setUp();
  drive(1450, FLQ::timestamp(145, 0));  // the track's segment is 14
  auto shorter = lineShape(6, 300);
  const double end = GIS::shapeOffsetAt(shorter, 5);
  h_->push(shapeRecord("P", 7, 100, std::move(shorter)), 1);
  drive(end + 10, FLQ::timestamp(148, 0));
  EXPECT_EQ(op().getMonitoredState().at(FLQ::ustring("V")).seqnum, 5u);
}

// Tracks older than 1,800 s of position time go at the first position after 600 s of the
// monotonic clock; stop lists and shapes never start the sweep.
TEST(MeasuredSweep, RemovesTracksOlderThan1800Seconds) {
  // The wall clock stands after every position time, so none is dropped as from the future.
  FLQ::ManualClock clock(FLQ::timestamp(20000, 0));
  FLQ::setClock(&clock);
  {
    auto h =
        OperatorHarness::of<EtaMeasuredRecord>({.name = "etaFused::EtaMeasuredRecord",
                                                .constants = {{"methodId", "3"}, {"expire", "900"}},
                                                .inputs = 3});
    h->push(stopList("P", 7, 100, kStops), 0);
    h->push(shapeRecord("P", 7, 100, lineShape(16, 100)), 1);
    h->push(position("keep", "P", 7, 100, 100, FLQ::timestamp(8200, 0)), 2);
    h->push(position("drop", "P", 7, 100, 100, FLQ::timestamp(8199, 500000000)), 2);
    h->push(position("new", "P", 7, 100, 100, FLQ::timestamp(10000, 0)), 2);
    const auto& tracks = static_cast<EtaMeasuredRecord&>(h->op()).getMonitoredState();
    EXPECT_EQ(tracks.size(), 3u);

    clock.advanceSeconds(601);
    h->push(stopList("P", 7, 100, kStops), 0);
    h->push(shapeRecord("P", 7, 100, lineShape(16, 100)), 1);
    EXPECT_EQ(tracks.size(), 3u);

    h->push(position("other", "P", 7, 100, 100, FLQ::timestamp(9000, 0)), 2);
    EXPECT_EQ(tracks.count(FLQ::ustring("keep")), 1u);
    EXPECT_EQ(tracks.count(FLQ::ustring("drop")), 0u);
    EXPECT_EQ(tracks.size(), 3u);

    // The sweep restarted the interval: a track gone stale now waits for the next one.
    h->push(position("late", "P", 7, 100, 100, FLQ::timestamp(7000, 0)), 2);
    clock.advanceSeconds(600);
    h->push(position("other", "P", 7, 100, 200, FLQ::timestamp(9010, 0)), 2);
    EXPECT_EQ(tracks.count(FLQ::ustring("late")), 1u);
    clock.advanceSeconds(1);
    h->push(position("other", "P", 7, 100, 300, FLQ::timestamp(9020, 0)), 2);
    EXPECT_EQ(tracks.count(FLQ::ustring("late")), 0u);
  }
  FLQ::setClock(nullptr);
}

// One position far ahead of the wall clock (a bus clock running hours fast) is dropped before it
// touches any state: the newest position time stays that of the fleet, so the next sweep keeps
// every live track and its passed stops, and the next stops passed still give records.
TEST(MeasuredSweep, PositionFarAheadOfTheWallClockIsDropped) {
  FLQ::ManualClock clock(FLQ::timestamp(20000, 0));
  FLQ::setClock(&clock);
  {
    auto h = OperatorHarness::of<EtaMeasuredRecord>(
        {.name = "etaFused::EtaMeasuredRecord",
         .constants = {{"methodId", "3"}, {"expire", "900"}, {"maxPositionLeadSeconds", "120"}},
         .inputs = 3});
    h->push(stopList("P", 7, 100, kStops), 0);
    h->push(shapeRecord("P", 7, 100, lineShape(16, 100)), 1);
    h->push(position("V", "P", 7, 100, 960, FLQ::timestamp(19997, 0)), 2);
    h->push(position("V", "P", 7, 100, 1000, FLQ::timestamp(20000, 0)), 2);  // passed S990
    h->push(position("fast", "P", 7, 100, 100, FLQ::timestamp(20121, 0)), 2);
    h->push(position("fast", "P", 7, 100, 150, FLQ::timestamp(20120, 0)), 2);  // kept
    const auto& tracks = static_cast<EtaMeasuredRecord&>(h->op()).getMonitoredState();
    EXPECT_EQ(h->metric("nFuturePositions"), 1);
    EXPECT_TRUE(h->logged("BQRZW0107E"));
    EXPECT_EQ(tracks.at(FLQ::ustring("fast")).offset, 150);

    clock.advanceSeconds(601);  // wall clock 20601: the next position sweeps
    h->push(position("fast", "P", 7, 100, 100, FLQ::timestamp(30000, 0)), 2);
    h->push(position("V", "P", 7, 100, 1120, FLQ::timestamp(20012, 0)), 2);
    EXPECT_EQ(tracks.size(), 2u);
    EXPECT_EQ(h->metric("nFuturePositions"), 2);
    const auto out = h->tuples<EtaRecord>(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].beginStop, FLQ::ustring("S990"));
    EXPECT_EQ(out[0].endStop, FLQ::ustring("S1100"));
  }
  FLQ::setClock(nullptr);
}

}  // namespace
}  // namespace etaFused
