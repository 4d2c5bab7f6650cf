// The per-vehicle computation on four stops A 0 m, B 300 m, C 700 m, D 1000 m. Every expected
// arrival and confidence is worked out by hand in the case's comment; records end at T0 and the
// vehicle's position is at T0 unless a case says otherwise, so both ages are 0 and the weights are
// the producers' confidences times the penalties. Each case runs with the walk reports on, which
// weigh a record at a time, and off, which sum a link's groups of records.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "operators/eta/eta-fusion/tests/FusionFixture.h"

namespace etaFused::testing {
namespace {

struct Stop {
  std::string stop;
  FLQ::int64 arrive_after_t0_s;
  FLQ::uint32 arrive_nanos;
  double confidence;
};

struct Case {
  std::string name;
  std::map<std::string, std::string> settings;
  std::function<void(Fusion&)> feed;  // after the stop list; the last input is the vehicle's
  std::vector<Stop> expected;         // empty: no forecast
  std::vector<std::string> logged;
  std::vector<std::string> not_logged;
};

// J1's records over the three links: 60 s, 120 s, 90 s.
void threeLinks(Fusion& f) {
  f.link(travel("A", "B", 60));
  f.link(travel("B", "C", 120));
  f.link(travel("C", "D", 90));
}

const double kNoDamping = 1;
// Ages of a second or two damp by less than 1e-9.
const std::map<std::string, std::string> kSlowDecay = {{"clEtaTimeDecay", "1000000000"},
                                                       {"clAvlTimeDecay", "1000000000"}};

std::vector<Case> cases() {
  // Control of the dwell case: J2's entry at C (dwell 100 s, weight 0.5 for another journey)
  // beside J1's (dwell 120 s, weight 1): variance (2/3)(1/3)(20 s)^2 = 800/9 s^2, so C and D are
  // damped by 1 / sqrt(sqrt(800/9) / 60 + 1).
  const double damped_by_dwell = 1 / std::sqrt(std::sqrt(800.0 / 9) / 60 + 1);
  // topN 2 of weights 0.9 (60 s), 0.5 (600 s), 0.9 (120 s): the two 0.9 count, m = 2, mean 90 s,
  // variance 9000 - 8100 = 900 s^2 (30 s): 0.9 / sqrt(30 / 60 + 1).
  const double top_two = static_cast<double>(0.9f) / std::sqrt(1.5);
  auto otherPattern = [](Fusion& f, const std::string& jp) {
    Link l;
    l.vj = "J2";
    l.jp = jp;
    f.link(travel("X", "C", 100, l));  // J2's entry at C: begin T0 - 100
    f.link(travel("C", "Y", 50, l));   // ... and end T0: dwell 100 s
  };
  return {
      // Share (300 - 100) / 300 of 60 s = 40 s to B, then 120 s and 90 s.
      {"first link share",
       {},
       [](Fusion& f) {
         threeLinks(f);
         f.pos({.offset = 100});
       },
       {{"B", 40, 0, kNoDamping}, {"C", 160, 0, kNoDamping}, {"D", 250, 0, kNoDamping}},
       {},
       {}},
      // A share of 1/3 s of 1 s would not be whole: (300 - 200) / 300 * 1 s = 0.333333333 s.
      {"nanoseconds of the share",
       {},
       [](Fusion& f) {
         f.link(travel("A", "B", 1));
         f.pos({.offset = 200});
       },
       {{"B", 0, 333333333, kNoDamping}},
       {},
       {}},
      {"vehicle at the first stop",
       {},
       [](Fusion& f) {
         threeLinks(f);
         f.pos({.offset = 0});
       },
       {},
       {},
       {}},
      // A stop at the vehicle's offset is ahead: x = 0, arrival at the position time.
      {"vehicle at a stop",
       {},
       [](Fusion& f) {
         threeLinks(f);
         f.pos({.offset = 300});
       },
       {{"B", 0, 0, kNoDamping}, {"C", 120, 0, kNoDamping}, {"D", 210, 0, kNoDamping}},
       {},
       {}},
      // Position 3,600 s behind the newest one (v2's): both ages 3,600 s, so each weight is
      // 1 / sqrt(3600/1200 + 1) / sqrt(3600/1200 + 1) = 1/4.
      {"vehicle exactly 3600 s old",
       {},
       [](Fusion& f) {
         threeLinks(f);
         f.clock.set(at(3600));
         f.pos({.vehicle = "v2", .jp = "none", .shape = -1, .time = at(3600)});
         f.pos({.offset = 100});
       },
       {{"B", 40, 0, 0.25}, {"C", 160, 0, 0.25}, {"D", 250, 0, 0.25}},
       {},
       {}},
      {"vehicle 3600 s and 1 ns old",
       {},
       [](Fusion& f) {
         threeLinks(f);
         f.clock.set(at(3600));
         f.pos({.vehicle = "v2", .jp = "none", .shape = -1, .time = at(3600, 1)});
         f.pos({.offset = 100});
       },
       {},
       {},
       {}},
      {"top two of three",
       {{"topNConfidence", "2"}},
       [](Fusion& f) {
         f.link(travel("A", "B", 60, {.method = 1, .confidence = 0.9f}));
         f.link(travel("A", "B", 600, {.method = 2, .confidence = 0.5f}));
         f.link(travel("A", "B", 120, {.method = 3, .confidence = 0.9f}));
         f.pos({.offset = 150});  // half of 90 s
       },
       {{"B", 45, 0, top_two}},
       {"BQRZW0094I, i->second.vjId=J1, s1->first=B, s2->first=C", "BQRZW0090I"},
       {}},
      // Weights 1 and 0: mean 60 s, variance 0, confidence (1 + 0) / 2.
      {"confidence 0 raises m",
       {},
       [](Fusion& f) {
         f.link(travel("A", "B", 60, {.method = 1}));
         f.link(travel("A", "B", 600, {.method = 4000000000u, .confidence = 0}));
         f.pos({.offset = 150});
       },
       {{"B", 30, 0, 0.5}},
       {"BQRZW0097I, 4000000000AB0.000000e+00",
        "BQRZW0097I,u->first.get_field1()=4000000000, s1->first=A, s2->first=B"},
       {}},
      // B -> C expired (ends T0 - 10, valid 5 s): the map is emptied, 0095, B alone is sent.
      {"emptied link",
       kSlowDecay,
       [](Fusion& f) {
         f.link(travel("A", "B", 60));
         Link l;
         l.begin = "B";
         l.end = "C";
         l.beginTime = at(-130);
         l.endTime = at(-10);
         l.expire = 5;
         f.link(record(l));
         f.pos({.offset = 100});
         f.pos({.offset = 100, .time = at(1)});  // the emptied map still reads 0095
       },
       {{"B", 41, 0, kNoDamping}},
       {"BQRZW0096I, 1BC", "BQRZW0096I, u->first.get_field1()=1, s1->first=B, s2->first=C",
        "BQRZW0095I,i->second.vjId=J1, s1->first=B, s2->first=C", "BQRZW0090I,i->second.vjId=J1"},
       {"BQRZW0094I"}},
      // C -> D has no map: 0094 at every computation, never 0095.
      {"missing link",
       kSlowDecay,
       [](Fusion& f) {
         f.link(travel("A", "B", 60));
         f.link(travel("B", "C", 120));
         f.pos({.offset = 100});
         f.pos({.offset = 100, .time = at(1)});
       },
       {{"B", 41, 0, kNoDamping}, {"C", 161, 0, kNoDamping}},
       {"BQRZW0094I, J1CD", "BQRZW0094I, i->second.vjId=J1, s1->first=C, s2->first=D"},
       {"BQRZW0095I"}},
      // Weights 1 and 0.5 over 60 s each: variance 0, confidence 1.5 / 2 undamped.
      {"equal travel times",
       {},
       [](Fusion& f) {
         f.link(travel("A", "B", 60, {.method = 1}));
         f.link(travel("A", "B", 60, {.method = 2, .confidence = 0.5f}));
         f.pos({.offset = 150});
       },
       {{"B", 30, 0, 0.75}},
       {},
       {}},
      {"stop entry of another pattern ignored",
       {},
       [=](Fusion& f) {
         threeLinks(f);
         otherPattern(f, "Q");
         f.pos({.offset = 100});
       },
       {{"B", 40, 0, kNoDamping}, {"C", 160, 0, kNoDamping}, {"D", 250, 0, kNoDamping}},
       {},
       {}},
      {"stop entry of the own pattern counts",
       {},
       [=](Fusion& f) {
         threeLinks(f);
         otherPattern(f, "P");
         f.pos({.offset = 100});
       },
       {{"B", 40, 0, kNoDamping}, {"C", 160, 0, damped_by_dwell}, {"D", 250, 0, damped_by_dwell}},
       {},
       {}},
      // B and C both at 300 m: the zero-length link takes its whole mean, 120 s.
      {"equal offsets",
       {},
       [](Fusion& f) {
         f.stops(stopList("P", 5, 100, {{"A", 0}, {"B", 300}, {"C", 300}, {"D", 1000}}));
         threeLinks(f);
         f.pos({.offset = 100});
       },
       {{"B", 40, 0, kNoDamping}, {"C", 160, 0, kNoDamping}, {"D", 250, 0, kNoDamping}},
       {},
       {}},
      // J2's 120 s (weight 0.5) comes between two positions of one time and counts at the second:
      // mean (60 + 0.5 x 120) / 1.5 = 80 s, half of it ahead; variance (3600 + 7200) / 1.5 - 6400
      // = 800 s^2.
      {"record between two positions of one time",
       {},
       [](Fusion& f) {
         f.link(travel("A", "B", 60));
         f.pos({.offset = 150});
         f.link(travel("A", "B", 120, {.vj = "J2"}));
         f.pos({.offset = 150});
       },
       {{"B", 40, 0, 0.75 / std::sqrt(std::sqrt(800.0) / 60 + 1)}},
       {},
       {}},
      // J2's 120 s, valid 5 s after T0, has expired at the second position (T0 + 6 s): J1's 60 s
      // alone, half of it ahead.
      {"record expiring as the newest position moves on",
       kSlowDecay,
       [](Fusion& f) {
         f.link(travel("A", "B", 60));
         f.link(travel("A", "B", 120, {.vj = "J2", .expire = 5}));
         f.pos({.offset = 150});
         f.pos({.offset = 150, .time = at(6)});
       },
       {{"B", 36, 0, kNoDamping}},
       {},
       {}},
  };
}

TEST(EtaComputation, Table) {
  for (const int level : {FLQ::L_TRACE, FLQ::L_INFO}) {
    ScopedLevels levels(level, FLQ::T_OFF);
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name + (level == FLQ::L_TRACE ? ", reports on" : ", reports off"));
      Fusion f(c.settings);
      f.stops(fourStops());
      c.feed(f);
      auto out = f.forecasts();
      if (c.expected.empty()) {
        EXPECT_TRUE(out.empty());
        continue;
      }
      ASSERT_FALSE(out.empty());
      const lumo::EtaForecast& last = out.back();
      EXPECT_EQ(last.vehicle, FLQ::ustring("v1"));
      ASSERT_EQ(last.eta.size(), c.expected.size());
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        const Stop& want = c.expected[i];
        const lumo::StopEta& got = last.eta[i];
        SCOPED_TRACE(want.stop);
        EXPECT_EQ(got.stop, FLQ::ustring(want.stop));
        EXPECT_EQ(got.seq, static_cast<FLQ::int32>(i + 1));
        EXPECT_EQ(got.arrive.getSeconds(), kT0 + want.arrive_after_t0_s);
        EXPECT_EQ(got.arrive.getNanoseconds(), want.arrive_nanos);
        EXPECT_EQ(got.depart, got.arrive);
        EXPECT_NEAR(got.confidence, want.confidence, 1e-6);
        EXPECT_EQ(got.confidence, static_cast<double>(static_cast<float>(got.confidence)));
      }
      if (level != FLQ::L_TRACE) continue;
      for (const std::string& text : c.logged) EXPECT_TRUE(f.harness->logged(text)) << text;
      for (const std::string& text : c.not_logged) EXPECT_FALSE(f.harness->logged(text)) << text;
    }
  }
}

// The end of the journey. The stops' offsets are sums of the network's link lengths, the shape's
// are geodesic lengths of its rounded vertices; cut at D, the shape here ends 3 cm short of D's
// 1000 m. A position beyond the shape's end projects onto that end (the projection takes the
// nearest point of the polyline) at the distance of the end from it, so off route. Each case ends
// with the position whose forecast it checks; earlier positions only set the route counters. D's
// link takes 90 s, so 1 m before D is 0.3 s.
TEST(EtaComputation, EndOfJourney) {
  constexpr double kShapeEnd_m = 999.97;
  struct EndCase {
    std::string name;
    std::vector<Pos> positions;  // the vehicle's, at T0, T0 + 1 s, ...
    std::vector<Stop> expected;  // of the last position's forecast; empty: none
  };
  auto on = [](double offset) { return Pos{.offset = offset}; };
  auto off = [](double offset) { return Pos{.offset = offset, .onRoute = false}; };
  const double half_on_route = std::sqrt(0.5);
  const EndCase cases[] = {
      // 50 m before D: 50 / 300 of 90 s.
      {"approaching the last stop", {on(950)}, {{"D", 15, 0, kNoDamping}}},
      {"at the last stop", {on(1000)}, {{"D", 0, 0, kNoDamping}}},
      // Within the on-route distance of the shape's end: at D, 3 cm short of it by the shape.
      {"at the shape's end, on route", {on(kShapeEnd_m)}, {{"D", 0, 9000000, kNoDamping}}},
      // Past D, clamped to the shape's end: not 9 ms before D.
      {"past the last stop at the shape's end", {on(950), off(kShapeEnd_m)}, {}},
      {"well past the last stop, shape ending at it", {on(950), off(1000)}, {}},
      {"past the last stop on a shape running on", {on(950), on(1040)}, {}},
      {"off route 20 m before the last stop", {on(950), off(980)}, {}},
      // Off route beside the journey, 25 m before D: still D ahead (25 / 300 of 90 s, one
      // position of two on route).
      {"off route before the last stop",
       {on(950), off(975)},
       {{"D", 1 + 7, 500000000, half_on_route}}},
      // Off route half-way along B -> C: 200 / 400 of 120 s to C, then 90 s.
      {"off route along the journey",
       {on(450), off(500)},
       {{"C", 1 + 60, 0, half_on_route}, {"D", 1 + 150, 0, half_on_route}}},
      // Back on route at the end of the shape: D ahead again.
      {"back on route by the last stop",
       {on(950), off(kShapeEnd_m), on(kShapeEnd_m)},
       {{"D", 2, 9000000, std::sqrt(2.0 / 3)}}},
  };
  for (const int level : {FLQ::L_TRACE, FLQ::L_INFO}) {
    ScopedLevels levels(level, FLQ::T_OFF);
    for (const EndCase& c : cases) {
      SCOPED_TRACE(c.name + (level == FLQ::L_TRACE ? ", reports on" : ", reports off"));
      Fusion f(kSlowDecay);
      f.stops(fourStops());
      threeLinks(f);
      FLQ::timestamp last;
      for (std::size_t i = 0; i < c.positions.size(); ++i) {
        Pos p = c.positions[i];
        p.time = at(static_cast<FLQ::int64>(i));
        f.pos(p);
        last = p.time;
      }
      std::vector<lumo::EtaForecast> ofLast;
      for (const lumo::EtaForecast& forecast : f.forecasts()) {
        if (forecast.time == last) ofLast.push_back(forecast);
      }
      if (c.expected.empty()) {
        EXPECT_TRUE(ofLast.empty())
            << ofLast.front().eta.front().stop.toUTF8() << " ahead, arriving "
            << FLQ::toText(ofLast.front().eta.front().arrive) << " for a position at "
            << FLQ::toText(last);
        continue;
      }
      ASSERT_EQ(ofLast.size(), 1u);
      const auto& eta = ofLast.front().eta;
      ASSERT_EQ(eta.size(), c.expected.size());
      for (std::size_t i = 0; i < c.expected.size(); ++i) {
        SCOPED_TRACE(c.expected[i].stop);
        EXPECT_EQ(eta[i].stop, FLQ::ustring(c.expected[i].stop));
        EXPECT_EQ(eta[i].seq, static_cast<FLQ::int32>(i + 1));
        EXPECT_EQ(eta[i].arrive.getSeconds(), kT0 + c.expected[i].arrive_after_t0_s);
        EXPECT_NEAR(eta[i].arrive.getNanoseconds(), c.expected[i].arrive_nanos, 1000);
        EXPECT_NEAR(eta[i].confidence, c.expected[i].confidence, 1e-6);
      }
    }
  }
}

// The weight itself: each factor on its own, by hand.
TEST(EtaComputation, ConfidenceLevelFactors) {
  Fusion f;
  f.clock.set(at(2400));
  f.pos({.vehicle = "v2", .jp = "none", .shape = -1, .time = at(2400)});  // mostRecentRecordTime
  struct WeightCase {
    std::string name;
    EtaRecordKey key;
    EtaRecordValue record;
    VehicleRecordValue vehicle;
    double expected;
  };
  auto vehicle = [](FLQ::uint32 on, FLQ::uint32 off, FLQ::timestamp time) {
    VehicleRecordValue v;
    v.vjId = "J1";
    v.jpId = "P";
    v.vjKey = 1;
    v.jpKey = 1;
    v.spId = 5;
    v.recordTime = time;
    v.onRoute = on;
    v.offRoute = off;
    return v;
  };
  // Journey 1 and pattern 1 are the vehicle's.
  const EtaRecordValue fresh{1, 60, 5, at(0), at(2400), 0.8f};
  const WeightCase cases[] = {
      {"own journey, fresh", {1, 1}, fresh, vehicle(1, 0, at(2400)), 0.8f},
      // 1 of 4 positions on route: sqrt(1/4).
      {"on-route share", {1, 1}, fresh, vehicle(1, 3, at(2400)), 0.8f * 0.5},
      {"no positions", {1, 1}, fresh, vehicle(0, 0, at(2400)), 0},
      {"other journey", {2, 1}, fresh, vehicle(1, 0, at(2400)), 0.8f * 0.5},
      {"other pattern",
       {1, 1},
       {2, 60, 5, at(0), at(2400), 0.8f},
       vehicle(1, 0, at(2400)),
       0.8f * 0.25},
      {"timetable record on a shaped vehicle",
       {1, 1},
       {1, 60, -1, at(0), at(2400), 0.8f},
       vehicle(1, 0, at(2400)),
       0.8f * 0.75},
      // Record ending 1,200 s before the newest position: 1 / sqrt(1200/1200 + 1).
      {"record age",
       {1, 1},
       {1, 60, 5, at(0), at(1200), 0.8f},
       vehicle(1, 0, at(2400)),
       0.8f / std::sqrt(2.0)},
      // Position 2,400 s old: 1 / sqrt(2400/1200 + 1).
      {"position age", {1, 1}, fresh, vehicle(1, 0, at(0)), 0.8f / std::sqrt(3.0)},
      {"negative confidence", {1, 1}, {1, 60, 5, at(0), at(2400), -1}, vehicle(1, 0, at(2400)), 0},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(f.op().confidenceLevel(c.key, c.record, c.vehicle), c.expected, 1e-9);
  }
}

}  // namespace
}  // namespace etaFused::testing
