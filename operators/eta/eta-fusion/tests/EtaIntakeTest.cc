// The fusion's intake: shape adoption through its three inputs, the vehicle state, the trigger of
// computations, the garbage collection, the guard against positions from the future, settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "operators/eta/eta-fusion/tests/FusionFixture.h"

namespace etaFused::testing {
namespace {

struct Adoption {
  std::string name;
  std::function<void(Fusion&)> feed;  // after stops of shape 5, version 100 (4 stops)
  FLQ::int64 shape;
  FLQ::uint64 version;
  std::size_t stops;
  bool record_kept;   // the record on B -> C, if the case sends one
  bool vehicle_kept;  // the position of v1, if the case sends one
};

TEST(EtaIntake, ShapeAdoptionThroughAllThreeInputs) {
  Link shape6{.shape = 6, .version = 101};
  Link shape6old{.shape = 6, .version = 99};
  Link timetable{.shape = -1, .version = 0};
  const Adoption cases[] = {
      {"stop list of the same shape, older version: replaces stops and version",
       [](Fusion& f) {
         f.stops(stopList("P", 5, 90, {{"A", 0}, {"B", 300}, {"C", 700}}));
       },
       5, 90, 3, false, false},
      {"stop list of another shape, same version: adopted",
       [](Fusion& f) {
         f.stops(stopList("P", 6, 100, {{"A", 0}, {"B", 300}}));
       },
       6, 100, 2, false, false},
      {"stop list of another shape, older version: ignored",
       [](Fusion& f) {
         f.stops(stopList("P", 6, 99, {{"A", 0}, {"B", 300}}));
       },
       5, 100, 4, false, false},
      {"record of another shape, newer version: adopted, stops emptied",
       [=](Fusion& f) { f.link(travel("B", "C", 60, shape6)); }, 6, 101, 0, true, false},
      {"record of another shape, older version: dropped whole",
       [=](Fusion& f) { f.link(travel("B", "C", 60, shape6old)); }, 5, 100, 4, false, false},
      {"timetable record: kept, shape unchanged",
       [=](Fusion& f) { f.link(travel("B", "C", 60, timetable)); }, 5, 100, 4, true, false},
      {"position of another shape, newer version: adopted, stops emptied",
       [](Fusion& f) { f.pos({.shape = 6, .version = 101, .offset = 100}); }, 6, 101, 0, false,
       true},
      {"position of another shape, older version: dropped whole",
       [](Fusion& f) { f.pos({.shape = 6, .version = 99, .offset = 100}); }, 5, 100, 4, false,
       false},
      {"then its stop list brings the stops back",
       [=](Fusion& f) {
         f.link(travel("B", "C", 60, shape6));
         f.stops(stopList("P", 6, 101, {{"A", 0}, {"B", 300}}));
       },
       6, 101, 2, true, false},
  };
  ScopedLevels levels(FLQ::L_INFO, FLQ::T_DEBUG);
  for (const Adoption& c : cases) {
    SCOPED_TRACE(c.name);
    Fusion f;
    f.stops(fourStops());
    c.feed(f);
    const JourneyPatternValue* jp = f.op().journeyPattern("P");
    ASSERT_NE(jp, nullptr);
    EXPECT_EQ(jp->spId, c.shape);
    EXPECT_EQ(jp->spTime, c.version);
    EXPECT_EQ(jp->offsets.size(), c.stops);
    EXPECT_EQ(f.op().linkRecords("B", "C") != nullptr, c.record_kept);
    EXPECT_EQ(f.op().stopRecords("C") != nullptr, c.record_kept);
    EXPECT_EQ(f.op().vehicle("v1") != nullptr, c.vehicle_kept);
  }
}

TEST(EtaIntake, UnshapedInputsCreateNoPattern) {
  Fusion f;
  f.link(travel("A", "B", 60, {.jp = "Q", .shape = -1, .version = 0}));
  f.pos({.jp = "Q", .shape = -1, .offset = 10});
  EXPECT_EQ(f.op().journeyPattern("Q"), nullptr);
  EXPECT_NE(f.op().vehicle("v1"), nullptr);
}

TEST(EtaIntake, StaleShapePositionIsTraced) {
  ScopedLevels levels(FLQ::L_INFO, FLQ::T_DEBUG);
  Fusion f;
  f.stops(fourStops());
  f.pos({.shape = 6, .version = 99, .offset = 100});
  EXPECT_TRUE(
      f.harness->logged("Ignore vehicle with older shape, recordTime=(1700000000,0,0), "
                        "vehicleId=v1"));
}

// The last record to arrive for one journey, method and link wins, whatever its times; another
// method is kept beside it.
TEST(EtaIntake, LastRecordWinsPerJourneyAndMethod) {
  Fusion f;
  f.link(travel("A", "B", 60, {.method = 1}));
  Link older{.method = 1, .begin = "A", .end = "B", .beginTime = at(-500), .endTime = at(-450)};
  f.link(record(older));
  f.link(travel("A", "B", 70, {.method = 2}));
  const EtaRecordMap* records = f.op().linkRecords("A", "B");
  ASSERT_NE(records, nullptr);
  ASSERT_EQ(records->size(), 2u);
  EXPECT_EQ(records->at(f.key("J1", 1)).eTime, at(-450));
}

// A -> S then S -> B of one journey and method, in either order: the entry of S holds the begin
// time at A and the end time at B. Another shape resets the time the record does not bring.
TEST(EtaIntake, StopEntriesTakeBeginAndEndTimes) {
  Fusion reversed;
  reversed.link(record({.begin = "S", .end = "B", .beginTime = at(30), .endTime = at(90)}));
  reversed.link(travel("A", "S", 60));
  EXPECT_EQ(reversed.op().stopRecords("S")->at(reversed.key("J1", 1)).bTime, at(-60));
  EXPECT_EQ(reversed.op().stopRecords("S")->at(reversed.key("J1", 1)).eTime, at(90));

  Fusion f;
  f.link(travel("A", "S", 60));  // begin T0 - 60
  f.link(record({.begin = "S", .end = "B", .beginTime = at(30), .endTime = at(90)}));
  const EtaRecordMap* s = f.op().stopRecords("S");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->at(f.key("J1", 1)).bTime, at(-60));
  EXPECT_EQ(s->at(f.key("J1", 1)).eTime, at(90));
  f.link(record({.shape = -1,
                 .version = 0,
                 .begin = "S",
                 .end = "C",
                 .beginTime = at(95),
                 .endTime = at(120)}));
  EXPECT_EQ(s->at(f.key("J1", 1)).bTime, FLQ::timestamp());
  EXPECT_EQ(s->at(f.key("J1", 1)).eTime, at(120));
  EXPECT_EQ(s->at(f.key("J1", 1)).spId, -1);
}

TEST(EtaIntake, OlderPositionStillComputesWithIntervalZero) {
  Fusion f;
  f.stops(fourStops());
  f.link(travel("A", "B", 60));
  f.pos({.offset = 150, .time = at(5)});
  f.pos({.offset = 100, .time = at(0)});
  auto out = f.forecasts();
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].time, at(5));
  EXPECT_EQ(out[1].offset, 150);
  EXPECT_EQ(f.op().vehicle("v1")->offset, 150);
}

TEST(EtaIntake, RouteCountersResetOnChangeOfJourneyPatternOrShape) {
  struct Change {
    std::string name;
    Pos next;
  };
  const Change changes[] = {
      {"journey", {.vj = "J9", .offset = 10, .time = at(3), .onRoute = false}},
      {"pattern", {.jp = "P9", .offset = 10, .time = at(3), .onRoute = false}},
      {"shape", {.shape = 7, .version = 200, .offset = 10, .time = at(3), .onRoute = false}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    Fusion f;
    f.pos({.offset = 5, .time = at(0)});
    f.pos({.offset = 6, .time = at(1)});
    f.pos({.offset = 7, .time = at(2), .onRoute = false});
    EXPECT_EQ(f.op().vehicle("v1")->onRoute, 2u);
    EXPECT_EQ(f.op().vehicle("v1")->offRoute, 1u);
    f.pos(c.next);
    EXPECT_EQ(f.op().vehicle("v1")->onRoute, 0u);
    EXPECT_EQ(f.op().vehicle("v1")->offRoute, 1u);
  }
}

// Garbage collection on the monotonic counter: not after 599 s, at 600 s. It erases vehicles more
// than 3,600 s behind the newest position (exactly 3,600 s survives), expired link records and
// stop entries, and the maps they leave empty.
TEST(EtaIntake, GarbageCollectionAt600Seconds) {
  Fusion f;  // constructed at clock T0 + 10
  f.link(record({.begin = "A", .end = "B", .beginTime = at(-60), .endTime = at(0), .expire = 10}));
  f.link(
      record({.method = 2, .begin = "A", .end = "B", .beginTime = at(-60), .endTime = at(3600)}));
  f.link(record({.begin = "X", .end = "Y", .beginTime = at(-60), .endTime = at(0), .expire = 10}));
  f.pos({.vehicle = "edge", .jp = "none", .shape = -1, .time = at(-3000)});
  f.pos(
      {.vehicle = "old", .jp = "none", .shape = -1, .time = FLQ::timestamp(kT0 - 3001, 999999999)});
  f.clock.set(at(10 + 599));
  f.pos({.vehicle = "now", .jp = "none", .shape = -1, .time = at(600)});
  EXPECT_NE(f.op().vehicle("old"), nullptr);
  EXPECT_NE(f.op().linkRecords("X", "Y"), nullptr);
  f.clock.set(at(10 + 600));
  f.pos({.vehicle = "now", .jp = "none", .shape = -1, .time = at(600)});
  EXPECT_EQ(f.op().vehicle("old"), nullptr);
  EXPECT_NE(f.op().vehicle("edge"), nullptr);
  EXPECT_EQ(f.op().linkRecords("X", "Y"), nullptr);
  EXPECT_EQ(f.op().stopRecords("X"), nullptr);
  ASSERT_NE(f.op().linkRecords("A", "B"), nullptr);
  EXPECT_EQ(f.op().linkRecords("A", "B")->size(), 1u);
  // The next collection waits another 600 s.
  f.link(record({.begin = "X", .end = "Y", .beginTime = at(-60), .endTime = at(0), .expire = 10}));
  f.clock.set(at(10 + 1199));
  f.pos({.vehicle = "now", .jp = "none", .shape = -1, .time = at(600)});
  EXPECT_NE(f.op().linkRecords("X", "Y"), nullptr);
}

// The numbers of journeys and patterns whose records have expired and whose vehicles are gone
// are freed at the collection, so that a fusion running for days holds those in use only; those
// still held keep their numbers.
TEST(EtaIntake, CollectionFreesTheNumbersNothingHolds) {
  Fusion f;  // constructed at clock T0 + 10
  f.link(record({.vj = "kept",
                 .jp = "Pk",
                 .begin = "A",
                 .end = "B",
                 .beginTime = at(-60),
                 .endTime = at(0)}));
  f.pos({.vehicle = "gone", .vj = "Jgone", .jp = "Pgone", .shape = -1, .time = at(0)});
  const EtaRecordKey kept = f.key("kept", 1);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < 50; ++i) {
      f.link(record({.vj = "J" + std::to_string(round) + "-" + std::to_string(i),
                     .jp = "P" + std::to_string(round),
                     .begin = "X",
                     .end = "Y",
                     .beginTime = at(2000 * round - 160),
                     .endTime = at(2000 * round - 100),
                     .expire = 10}));
    }
    f.clock.set(at(10 + 2000 * round));
    f.pos({.vehicle = "bus", .vj = "Jbus", .jp = "Pbus", .shape = -1, .time = at(2000 * round)});
    // kept and Pk of the record of A -> B, Jbus and Pbus of the vehicle; from the second round
    // on, the vehicle "gone" is more than an hour old.
    EXPECT_EQ(f.op().keysHeld(), round == 1 ? 6u : 4u);
    EXPECT_EQ(f.key("kept", 1), kept);
    ASSERT_NE(f.op().linkRecords("A", "B"), nullptr);
    EXPECT_EQ(f.op().linkRecords("A", "B")->at(kept).eTime, at(0));
  }
}

// A wall clock stepping back an hour stops neither the collection nor the computations: both run
// on the monotonic counter.
class SplitClock : public FLQ::Clock {
 public:
  FLQ::timestamp now() const override { return wall; }
  FLQ::int64 monotonicNanos() const override { return mono; }
  FLQ::timestamp wall;
  FLQ::int64 mono = 0;
};

TEST(EtaIntake, WallClockSteppingBackStopsNothing) {
  Fusion f(std::map<std::string, std::string>{{"etaUpdateInterval", "30"}});
  f.stops(fourStops());
  f.link(record(
      {.begin = "X", .end = "Y", .beginTime = at(-4000), .endTime = at(-3700), .expire = 10}));
  f.link(travel("A", "B", 60, {.expire = 100000}));
  SplitClock clock;  // the operator started at monotonic (T0 + 10) s
  clock.wall = at(10 - 3600);
  clock.mono = (kT0 + 10 + 600) * 1000000000;
  FLQ::setClock(&clock);
  f.pos({.offset = 100, .time = at(-3600)});
  FLQ::setClock(&f.clock);
  EXPECT_EQ(f.op().linkRecords("X", "Y"), nullptr);
  EXPECT_EQ(f.forecasts().size(), 1u);
}

// With an interval, every vehicle is computed once more than the interval has passed on the
// monotonic counter since the last full computation, and at once on a trigger (input 3); a vehicle
// at rest (its last forecast on its latest position, nothing taken in since on the links ahead of
// it) is not computed again.
TEST(EtaIntake, IntervalAndTrigger) {
  Fusion f(std::map<std::string, std::string>{
      {"etaUpdateInterval", "30"}});  // last full computation: construction, clock T0 + 10
  f.stops(fourStops());
  f.link(travel("A", "B", 60));
  f.clock.set(at(40));
  f.pos({.offset = 100});
  EXPECT_TRUE(f.forecasts().empty());
  f.clock.set(at(40, 1));
  f.pos({.offset = 100});
  EXPECT_EQ(f.forecasts().size(), 1u);
  f.harness->push(lumo::EtaRecord(), 3);
  EXPECT_EQ(f.forecasts().size(), 1u);
  f.link(travel("A", "B", 70, {.vj = "J2"}));
  f.harness->push(lumo::EtaRecord(), 3);
  EXPECT_EQ(f.forecasts().size(), 2u);
}

// Which vehicles a trigger computes again, and which the interval does: v1 at 100 m (links A-B
// on), v2 at 400 m (C-D on), both computed at their positions.
TEST(EtaIntake, VehiclesAtRestAreNotComputedAgain) {
  struct Case {
    std::string name;
    std::function<void(Fusion&)> change;
    std::vector<std::string> computed;  // by the trigger that follows, in any order
  };
  const Case cases[] = {
      {"nothing new", [](Fusion&) {}, {}},
      {"record on a link ahead of both",
       [](Fusion& f) { f.link(travel("C", "D", 80, {.vj = "J2"})); },
       {"v1", "v2"}},
      {"record on a link behind v2",
       [](Fusion& f) { f.link(travel("A", "B", 80, {.vj = "J2"})); },
       {"v1"}},
      // The entry of B changes with the record that leaves it: A-B, B-C and the stop B are v1's.
      {"record of another pattern ending at a stop ahead of v1 only",
       [](Fusion& f) { f.link(travel("X", "B", 80, {.vj = "J3", .jp = "Q"})); },
       {"v1"}},
      {"the pattern's stop list again", [](Fusion& f) { f.stops(fourStops()); }, {"v1", "v2"}},
      {"a new position of v2 (computed at once)",
       [](Fusion& f) { f.pos({.vehicle = "v2", .offset = 450}); },
       {}},
      {"a position of v2 older than its own (computed at once, changes nothing)",
       [](Fusion& f) { f.pos({.vehicle = "v2", .offset = 450, .time = at(-5)}); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fusion f;
    f.stops(fourStops());
    f.link(travel("A", "B", 60));
    f.link(travel("B", "C", 60));
    f.link(travel("C", "D", 60));
    f.pos({.vehicle = "v1", .offset = 100});
    f.pos({.vehicle = "v2", .offset = 400});
    c.change(f);
    const std::size_t before = f.forecasts().size();
    f.harness->push(lumo::EtaRecord(), 3);
    const auto all = f.forecasts();
    std::vector<std::string> computed;
    for (std::size_t i = before; i < all.size(); ++i) computed.push_back(all[i].vehicle.toUTF8());
    std::sort(computed.begin(), computed.end());
    EXPECT_EQ(computed, c.computed);
  }

  // The interval computes the vehicles that moved since their last forecast, not those at rest.
  Fusion f(std::map<std::string, std::string>{{"etaUpdateInterval", "30"}});
  f.stops(fourStops());
  f.link(travel("A", "B", 60));
  f.link(travel("B", "C", 60));
  f.link(travel("C", "D", 60));
  f.clock.set(at(41));
  f.pos({.vehicle = "v1", .offset = 100});  // 31 s since construction: v1 computed
  f.clock.set(at(50));
  f.pos({.vehicle = "v1", .offset = 150, .time = at(9)});  // not yet
  f.clock.set(at(72));
  f.pos({.vehicle = "v2", .offset = 400});  // v1 (moved) and v2 computed
  f.clock.set(at(103));
  f.pos({.vehicle = "v2", .offset = 420, .time = at(60)});  // v2 computed; v1 at rest
  std::vector<std::string> computed;
  for (const lumo::EtaForecast& fc : f.forecasts()) {
    computed.push_back(fc.vehicle.toUTF8() + "@" + std::to_string(static_cast<int>(fc.offset)));
  }
  ASSERT_EQ(computed.size(), 4u);
  std::sort(computed.begin() + 1, computed.begin() + 3);
  EXPECT_EQ(computed, (std::vector<std::string>{"v1@100", "v1@150", "v2@400", "v2@420"}));
}

TEST(EtaIntake, PositionFarAheadOfTheWallClockIsDropped) {
  Fusion f;  // wall clock T0 + 10
  f.stops(fourStops());
  f.link(travel("A", "B", 60));
  f.pos({.vehicle = "ahead", .offset = 100, .time = at(10 + 300, 1)});
  EXPECT_EQ(f.op().vehicle("ahead"), nullptr);
  EXPECT_EQ(f.op().getMostRecentRecordTime(), FLQ::timestamp());
  EXPECT_EQ(f.harness->metric("nFuturePositions"), 1);
  // The lead to the millisecond, rounded up, so that it never reads as the bound it exceeds.
  EXPECT_TRUE(
      f.harness->logged("lies 300.001 s ahead of lumo’s clock " + FLQ::toIsoUtc(at(10)) +
                        ", more than the 300 s that maxPositionLeadSeconds allows; it is dropped."))
      << f.harness->logRecords().back().text;
  f.pos({.vehicle = "close", .offset = 100, .time = at(10 + 300)});
  EXPECT_NE(f.op().vehicle("close"), nullptr);
  EXPECT_EQ(f.harness->metric("nFuturePositions"), 1);
}

// A bus whose clock runs fast sends every position from the future: the first drop is logged in
// full, then the drops of that vehicle at most once a minute of the runtime's clock as a count;
// every drop counts in the metric, and another vehicle gets its own first line.
TEST(EtaIntake, FuturePositionsAreLoggedOnceAMinutePerVehicle) {
  Fusion f;  // wall clock T0 + 10
  auto lines = [&f](const std::string& fragment) {
    int n = 0;
    for (const FLQ::LogRecord& r : f.harness->logRecords())
      n += r.text.find(fragment) != std::string::npos;
    return n;
  };
  auto fast = [&f](const std::string& vehicle) {
    f.pos({.vehicle = vehicle,
           .offset = 100,
           .time = FLQ::timestamp(f.clock.now().getSeconds() + 301, 0)});
  };
  for (int i = 0; i < 10; ++i) fast("fast");
  EXPECT_EQ(lines("BQRZW0107E"), 1);
  EXPECT_EQ(lines("BQRZW0108E"), 0);
  f.clock.advanceSeconds(59);
  fast("fast");
  EXPECT_EQ(lines("BQRZW0108E"), 0);
  fast("other");
  EXPECT_EQ(lines("BQRZW0107E"), 2);
  f.clock.advanceSeconds(1);
  fast("fast");
  EXPECT_EQ(lines("BQRZW0107E"), 2);
  EXPECT_TRUE(
      f.harness->logged("BQRZW0108E - 11 more positions of vehicle fast lying more than "
                        "300 s ahead of the wall clock were dropped in the last 60 s."));
  fast("fast");
  EXPECT_EQ(lines("BQRZW0108E"), 1);
  // A minute without a drop: the next one is a first drop again.
  f.clock.advanceSeconds(120);
  fast("other");
  EXPECT_EQ(lines("BQRZW0107E"), 3);
  EXPECT_EQ(f.harness->metric("nFuturePositions"), 15);
  EXPECT_EQ(f.op().vehicle("fast"), nullptr);
}

TEST(EtaIntake, SettingsAreCheckedAndRegistered) {
  struct Bad {
    std::map<std::string, std::string> changes;
    std::string message;
  };
  const Bad bad[] = {
      {{{"clEtaTimeDecay", "0"}, {"clAvlTimeDecay", "0"}}, "ETA decay must be greater than 0."},
      {{{"clAvlTimeDecay", "-5"}}, "ETA avl decay must be greater than 0."},
      {{{"topNConfidence", "two"}}, "topNConfidence"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.message);
    try {
      Fusion f(b.changes);
      FAIL() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("etaFused::EtaFused"), std::string::npos) << e.what();
    }
  }
  Fusion f(std::map<std::string, std::string>{{"maxPositionLeadSeconds", "60"}});
  EXPECT_EQ(f.op().getParameters().toText(),
            "etaUpdateInterval=0, topNConfidence=0, clEtaTimeDecay=1200, clAvlTimeDecay=1200, "
            "clMismatchedVehicleJourneyPenalty=0.5, clMismatchedJourneyPatternPenalty=0.25, "
            "clMismatchedRouteShapePenalty=0.75, maxPositionLeadSeconds=60");
}

}  // namespace
}  // namespace etaFused::testing
