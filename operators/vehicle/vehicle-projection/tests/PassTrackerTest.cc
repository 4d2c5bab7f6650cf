// The pass tracker one case at a time, each on a few reports of one bus, most on a 3 km
// out-and-back street (a place at x metres out lies at offsets x and 6000 - x): noise near the
// turn, both passes after a long gap, sharp fixes, a street canyon's strays and jumps, a GPS
// jump, a jump round a block, a fast bus, a short turn, a bus first seen on the way back, a wrong
// start, a late record, a detour, the checkpoint, the bound on places, a new shape version and the
// sweep of idle journeys.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;
using testing::makeCornerRoute;
using testing::SyntheticRoute;

constexpr std::int64_t kT0 = 1797238800;
constexpr double kPlaced = 20;  // m

std::unique_ptr<OperatorHarness> projection(const std::string& timeout = "3600") {
  return OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection",
       .constants = {
           {"initialProjection", "{distance=0.0,offset=0.0,latitude=0.0,longitude=0.0,seqnum=0}"},
           {"positionNoise", "50"},
           {"vehicleTimeout", timeout}}});
}

// A new projection operator restored from the checkpoint of `h`, as after a restart.
std::unique_ptr<OperatorHarness> restoredFrom(OperatorHarness& h) {
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  h.op().checkpointStateVariables(w);
  auto restored = projection();
  FLQ::ByteReader r(bytes);
  restored->op().restoreStateVariables(r);
  return restored;
}

const SyntheticRoute& outAndBack() {
  static const SyntheticRoute route = makeCornerRoute("OB", 1, {{0, 0}, {3000, 0}, {0, 0}}, 10);
  return route;
}

// A 4 km loop round a square that ends where it starts.
const SyntheticRoute& squareLoop() {
  static const SyntheticRoute route =
      makeCornerRoute("LP", 9, {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}}, 10);
  return route;
}

// One report of `vehicle` on `journey`, `seconds` after kT0, at `offset` along `route`.
struct Report {
  double seconds;
  double offset;
  std::string vehicle = "BUS1";
  double north = 0;  // metres north of the route
};

RouteAnnotatedActivity at(const SyntheticRoute& route, const Report& r) {
  RouteAnnotatedActivity a;
  a.siri.vehicle = r.vehicle;
  a.siri.datedVehicleJourneyRef = "J-" + r.vehicle;
  a.siri.dataFrameRef = "2026-12-14";
  a.siri.journeyPatternRef = route.shape.journeyPatternRef;
  a.siri.recordTime = FLQ::timestamp(kT0 + static_cast<std::int64_t>(r.seconds), 0);
  std::tie(a.siri.latitude, a.siri.longitude) = route.positionAt(r.offset, r.north);
  a.shape = route.shape;
  return a;
}

// Pushes `reports` and expects the placements of those from `checked_from` on at their offsets.
void expectPlaced(OperatorHarness& h, const SyntheticRoute& route,
                  const std::vector<Report>& reports, std::size_t checked_from = 1) {
  const std::size_t before = h.tuples<ProjectedActivity>(0).size();
  for (const Report& r : reports) h.push(at(route, r), 0);
  const auto out = h.tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), before + reports.size());
  for (std::size_t i = checked_from; i < reports.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i) + " at " + std::to_string(reports[i].offset));
    EXPECT_NEAR(out[before + i].pos.offset, reports[i].offset, kPlaced);
  }
}

// Pushes `reports` and expects the placements of those from `checked_from` on between `lo` and
// `hi` along the shape (a detour: anywhere between where the bus left the route and rejoins it).
void expectWithin(OperatorHarness& h, const SyntheticRoute& route,
                  const std::vector<Report>& reports, std::size_t checked_from, double lo,
                  double hi) {
  for (const Report& r : reports) h.push(at(route, r), 0);
  const auto out = h.tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = checked_from; i < out.size(); ++i) {
    SCOPED_TRACE("report " + std::to_string(i));
    EXPECT_GE(out[i].pos.offset, lo);
    EXPECT_LE(out[i].pos.offset, hi);
  }
}

// A bus standing 100 m before the turn with 50 m of noise along the street, reports 10 s apart:
// the reports scatter about where it stands, on the way out, not on the way back.
TEST(PassTracker, NoiseNearTheTurnIsTheSamePass) {
  auto h = projection();
  std::vector<Report> reports = {{0, 2500}, {30, 2740}, {50, 2900}};
  for (int k = 0; k < 12; ++k) reports.push_back({60.0 + 10 * k, k % 2 ? 2852.0 : 2948.0});
  expectPlaced(*h, outAndBack(), reports);
}

// A bus whose fixes lie within 2 m of the street turns at the far end and stops 80 m into the way
// back. Its reports fit a bus standing 50 m short of the turn about as well as one that went
// round it, within positionNoise; but its fixes are sharp, which the reports before the turn
// show (and the checkpoint keeps), and the stop is told as on the way back from the first report
// there.
TEST(PassTracker, SharpFixesTellABusStandingJustPastTheTurn) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted from the checkpoint before the turn" : "no restart");
    auto h = projection();
    std::vector<Report> drive;
    for (int k = 0; k < 30; ++k) drive.push_back({10.0 * k, 100.0 * k, "BUS1", k % 2 ? 2.0 : -2.0});
    expectPlaced(*h, outAndBack(), drive);
    if (restart) h = restoredFrom(*h);
    std::vector<Report> turn = {{300, 2990, "BUS1", 1}};
    for (int k = 0; k < 8; ++k) turn.push_back({310.0 + 10 * k, 3070, "BUS1", k % 2 ? 1.5 : -1.5});
    expectPlaced(*h, outAndBack(), turn, 0);
  }
}

// A bus with sharp fixes drives out and stands 110 m short of the turn, reporting every 30 s,
// and there every other fix strays (a street canyon): 150 m to the side of the street, or 100 m
// ahead and 30 m to the side. Strays are this journey's habit, and weighed as such they carry the
// bus neither ahead nor round the turn.
TEST(PassTracker, FrequentStraysMoveNoStandingBus) {
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 29; ++k)
    reports.push_back({10.0 * k, 100.0 * k, "BUS1", k % 2 ? 2.0 : -2.0});
  for (int k = 0; k < 24; ++k) {
    const double t = 300.0 + 30 * k;
    if (k % 2 == 0)
      reports.push_back({t, 2890, "BUS1", k % 4 ? 1.5 : -1.5});
    else
      reports.push_back(k % 4 == 1 ? Report{t, 2890, "BUS1", 150} : Report{t, 2990, "BUS1", 30});
  }
  for (const Report& r : reports) h->push(at(outAndBack(), r), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = 30; i < out.size(); i += 2)
    EXPECT_NEAR(out[i].pos.offset, 2890, kPlaced) << i;
}

// A bus in a street canyon whose fixes are sharp but every other one jumps along the street: 300 m
// back while it drives out, 150 m ahead while it stands 200 m short of the turn. A jump ahead
// fits the first report of a bus that drove on, round the turn and back to stand at the mirror
// place; but each jump while it drove was a report the bus's way took for an outlier and the next
// for none, and weighed as this journey's habit the jumps carry the standing bus neither ahead nor
// round the turn.
TEST(PassTracker, JumpsAlongTheStreetMoveNoStandingBus) {
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted from the checkpoint before the stand" : "no restart");
    auto h = projection();
    for (int k = 0; k <= 27; ++k) {
      const double jump = k % 2 ? 300 : 0;
      h->push(at(outAndBack(), {10.0 * k, 100.0 * k - jump, "BUS1", k % 4 < 2 ? 1.5 : -1.5}), 0);
    }
    if (restart) h = restoredFrom(*h);
    const std::size_t before = h->tuples<ProjectedActivity>(0).size();
    for (int k = 0; k < 24; ++k) {
      const double offset = k % 2 ? 2950 : 2800;
      h->push(at(outAndBack(), {300.0 + 30 * k, offset, "BUS1", k % 4 < 2 ? 1.5 : -1.5}), 0);
    }
    const auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), before + 24);
    for (std::size_t i = before; i < out.size(); i += 2)
      EXPECT_NEAR(out[i].pos.offset, 2800, kPlaced) << i - before;
  }
}

// A position no farther than the noise behind the last one shown is shown where that one was,
// on a shape with one pass as on one with several: GPS noise never brings back a stop the bus
// has passed. Farther back it is shown where it lies.
TEST(PassTracker, NoiseBehindTheLastPlacementIsShownThere) {
  const SyntheticRoute line = makeCornerRoute("LN", 2, {{0, 0}, {3000, 0}}, 10);
  for (const SyntheticRoute* route : {&line, &outAndBack()}) {
    SCOPED_TRACE(route->shape.journeyPatternRef);
    auto h = projection();
    for (const Report& r : std::vector<Report>{
             {0, 2400}, {10, 2500}, {20, 2483}, {30, 2455}, {40, 2520}, {50, 2440}, {60, 2530}}) {
      h->push(at(*route, r), 0);
    }
    const auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), 7u);
    for (std::size_t i : {2, 3}) EXPECT_NEAR(out[i].pos.offset, 2500, 1) << i;
    EXPECT_NEAR(out[4].pos.offset, 2520, 1);
    EXPECT_NEAR(out[5].pos.offset, 2440, 1);  // 80 m back: not noise
    EXPECT_NEAR(out[6].pos.offset, 2530, 1);
  }
}

// Reports behind the last one shown are held there by twice the journey's own noise, at most
// positionNoise: a bus whose fixes lie within 2 m of the street stands 2 km out, and one fix jumps
// 40 m ahead along the street, which a short move explains. The reports after it, back where the
// bus stands, are not noise behind that fix: they are shown where the bus stands. So too when
// every fifth fix on the way there strayed 150 m to the side (a street canyon): a stray is no
// measure of the noise, and the feed is as sharp as its other fixes show.
TEST(PassTracker, ASharpFeedIsNotHeldBehindAJumpAlongTheStreet) {
  const SyntheticRoute line = makeCornerRoute("LN", 2, {{0, 0}, {3000, 0}}, 10);
  for (const SyntheticRoute* route : {&line, &outAndBack()}) {
    for (const bool strays : {false, true}) {
      SCOPED_TRACE(route->shape.journeyPatternRef + (strays ? " with strays" : ""));
      auto h = projection();
      std::vector<Report> reports;
      for (int k = 0; k <= 40; ++k) {
        const double north = strays && k % 5 == 4 ? 150 : k % 2 ? 2 : -2;
        reports.push_back({10.0 * k - 200, 50.0 * k, "BUS1", north});
      }
      for (int k = 1; k <= 3; ++k)
        reports.push_back({200.0 + 10 * k, 2000, "BUS1", k % 2 ? 2. : -2.});
      reports.push_back({240, 2040});
      for (int k = 1; k <= 3; ++k)
        reports.push_back({240.0 + 10 * k, 2000, "BUS1", k % 2 ? 2. : -2.});
      expectWithin(*h, *route, reports, reports.size() - 3, 2000 - kPlaced, 2000 + kPlaced);
    }
  }
}

// A bus standing 2 km out; one fix lands 40 m ahead and 120 m off the street, where no place of
// the bus explains it. However it is shown, the bus has not moved: the reports after it are shown
// where the bus stands, not held at the outlier's place.
TEST(PassTracker, AnOutlierAheadDoesNotHoldAStandingBus) {
  const SyntheticRoute line = makeCornerRoute("LN", 2, {{0, 0}, {3000, 0}}, 10);
  for (const SyntheticRoute* route : {&line, &outAndBack()}) {
    SCOPED_TRACE(route->shape.journeyPatternRef);
    auto h = projection();
    std::vector<Report> reports = {{0, 1800}, {10, 1900}, {20, 2000}, {30, 2000}};
    reports.push_back({40, 2040, "BUS1", 120});
    for (int k = 0; k < 4; ++k) reports.push_back({50.0 + 10 * k, 2000});
    for (const Report& r : reports) h->push(at(*route, r), 0);
    const auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), reports.size());
    for (std::size_t i = 5; i < out.size(); ++i) EXPECT_NEAR(out[i].pos.offset, 2000, 1) << i;
  }
}

// A journey's first report 300 m off the route (a detour, a bad fix) has no place of the bus to
// be held at: it is shown at its nearest point of the shape, never at a made-up place, and the
// reports after it on the route are shown where they lie.
TEST(PassTracker, AFirstReportOffTheRouteIsShownOnTheRoute) {
  const SyntheticRoute line = makeCornerRoute("LN", 2, {{0, 0}, {3000, 0}}, 10);
  for (const SyntheticRoute* route : {&line, &outAndBack()}) {
    SCOPED_TRACE(route->shape.journeyPatternRef);
    auto h = projection();
    const std::vector<Report> reports = {{0, 2000, "BUS1", 300}, {10, 2010}, {20, 2020}};
    for (const Report& r : reports) h->push(at(*route, r), 0);
    const auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), reports.size());
    const auto [latitude, longitude] = route->positionAt(2000, 0);
    EXPECT_NEAR(out[0].pos.offset, 2000, 1);
    EXPECT_NEAR(out[0].pos.latitude, latitude, 1e-5);
    EXPECT_NEAR(out[0].pos.longitude, longitude, 1e-5);
    for (std::size_t i = 1; i < out.size(); ++i)
      EXPECT_NEAR(out[i].pos.offset, reports[i].offset, 1) << i;
  }
}

// Ten minutes without a report: the bus may have reached either pass, and the first report after
// it is about as likely on both; the bus's next move, back towards the start, puts it on the way
// back at once.
TEST(PassTracker, BothPassesStayLikelyAfterALongGap) {
  auto h = projection();
  std::vector<Report> reports = {{0, 300}, {30, 500}};
  for (int k = 0; k < 4; ++k) reports.push_back({630.0 + 30 * k, 5000.0 + 240 * k});
  expectPlaced(*h, outAndBack(), reports, 3);
}

// A report 700 m behind the bus (on the way back 2.5 km from the start, or the way out 500 m): one
// report moves nothing. It is shown where the bus was, and the bus goes on from there.
TEST(PassTracker, AJumpIsShownWhereTheBusWas) {
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k < 5; ++k) reports.push_back({30.0 * k, 4200.0 + 240 * k});
  reports.push_back({150, 3500});
  for (int k = 6; k < 9; ++k) reports.push_back({30.0 * k, 4200.0 + 240 * (k - 1)});
  for (const Report& r : reports) h->push(at(outAndBack(), r), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = 1; i < reports.size(); ++i) {
    EXPECT_NEAR(out[i].pos.offset, reports[i == 5 ? 4 : i].offset, kPlaced) << "report " << i;
  }
}

// A bus laying over at the terminal of a loop round a block, with sharp fixes of which every
// other one jumps 150 or 210 m along the start (a street canyon), reporting every 30 s. Once the
// journey has learned that its fixes stray, such a jump costs a standing bus's outlier less than
// a start round the end: a bus that stood must start before it drives on along the start, and the
// layover's last reports, jumps included, are shown at the end, after a restart from the
// checkpoint too.
TEST(PassTracker, JumpsAlongTheStartKeepABusLayingOverAtTheEnd) {
  const SyntheticRoute& loop = squareLoop();
  std::vector<Report> reports;
  for (int k = 0; k <= 16; ++k) reports.push_back({30.0 * k, 250.0 * k, "BUS1", k % 2 ? 2. : -2.});
  for (int k = 1; k <= 60; ++k) {
    const double jump = k % 4 == 1 ? 150 : 210;
    reports.push_back({480.0 + 30 * k, k % 2 ? jump : 4000.0, "BUS1", k % 4 < 2 ? 2. : -2.});
  }
  const std::size_t checked = reports.size() - 10;
  for (bool restart : {false, true}) {
    SCOPED_TRACE(restart ? "restarted from the checkpoint before the last ten" : "no restart");
    auto h = projection();
    for (std::size_t i = 0; i < checked; ++i) h->push(at(loop, reports[i]), 0);
    if (restart) h = restoredFrom(*h);
    const std::size_t before = h->tuples<ProjectedActivity>(0).size();
    for (std::size_t i = checked; i < reports.size(); ++i) h->push(at(loop, reports[i]), 0);
    const auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), before + 10);
    for (std::size_t i = before; i < out.size(); ++i)
      EXPECT_GT(out[i].pos.offset, 4000 - kPlaced) << "report " << i;
  }
}

// The same loop with a sharp feed every 10 s: the bus lays over at the end, and one fix a minute
// jumps 120 or 140 m along the start. From a stand a bus cannot be that far along in 10 s: each
// jump is shown at the end, the bus's place. When it leaves, it is on the start from its first
// report beyond twice the noise.
TEST(PassTracker, ABusLayingOverAtTheEndCannotBeFarAlongTheStartTenSecondsLater) {
  const SyntheticRoute& loop = squareLoop();
  std::vector<Report> reports;
  for (int k = 0; k <= 40; ++k) reports.push_back({10.0 * k, 100.0 * k, "BUS1", k % 2 ? 2. : -2.});
  for (int k = 1; k <= 60; ++k) {
    const double jump = k % 12 == 0 ? 140 : 120;
    reports.push_back({400.0 + 10 * k, k % 6 == 0 ? jump : 4000.0, "BUS1", k % 2 ? 2. : -2.});
  }
  const std::size_t layover = reports.size();
  for (int k = 1; k <= 4; ++k) reports.push_back({1000.0 + 10 * k, 15.0 * k * k, "BUS1"});
  auto h = projection();
  for (const Report& r : reports) h->push(at(loop, r), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = 41; i < layover; ++i)
    EXPECT_GT(out[i].pos.offset, 4000 - kPlaced) << "report " << i;
  for (std::size_t i = layover + 2; i < out.size(); ++i)
    EXPECT_NEAR(out[i].pos.offset, reports[i].offset, kPlaced) << "report " << i;
}

// A bus with sharp fixes stands 14 m short of a terminal loop round a block, reporting every
// 30 s, and every fourth fix jumps 105 or 145 m along the street: beyond its end, onto the block's
// last side, which the bus would reach by driving round the block, about 600 m in 30 s. The
// stand lies between two of the tracker's places on the way out and on one on the way back, so
// that every report there fits the way back a little better. A bus that was not driving fast does
// not sprint round the block for one fix: the jumps leave it on the way out.
TEST(PassTracker, JumpsAlongTheStreetSendNoStandingBusRoundTheBlock) {
  const SyntheticRoute loop = makeCornerRoute(
      "BL", 9, {{0, 0}, {2000, 0}, {2000, -170}, {2170, -170}, {2170, 0}, {2000, 0}, {0, 0}}, 10);
  constexpr double kStand = 1985.6;
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 6; ++k) reports.push_back({30.0 * k, 330.0 * k, "BUS1", k % 2 ? 2. : -2.});
  for (int k = 1; k <= 60; ++k) {
    const double offset = k % 4 != 1 ? kStand : k % 8 == 1 ? 2590 : 2550;
    reports.push_back({180.0 + 30 * k, offset, "BUS1", k % 2 ? 2. : -2.});
  }
  for (const Report& r : reports) h->push(at(loop, r), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = 8; i < out.size(); ++i) {
    if (reports[i].offset == kStand) {
      EXPECT_NEAR(out[i].pos.offset, kStand, kPlaced) << i;
    }
  }
}

// A bus driving 25 or 30 m/s along an open road, its fixes 20 m either side, reporting every
// 10 s: a bus that has been driving that fast goes on at it, each report shown where it is,
// after a restart from the checkpoint too.
TEST(PassTracker, AFastBusIsShownWhereItIs) {
  const SyntheticRoute line = makeCornerRoute("LN", 2, {{0, 0}, {30000, 0}}, 10);
  for (const double speed : {25.0, 30.0}) {
    for (bool restart : {false, true}) {
      SCOPED_TRACE(std::to_string(speed) + " m/s" + (restart ? ", restarted" : ""));
      auto h = projection();
      std::vector<Report> reports;
      for (int k = 0; k <= 60; ++k)
        reports.push_back({10.0 * k, speed * 10 * k, "BUS1", k % 2 ? 20. : -20.});
      const auto half = reports.begin() + 30;
      expectPlaced(*h, line, {reports.begin(), half});
      if (restart) h = restoredFrom(*h);
      expectPlaced(*h, line, {half, reports.end()}, 0);
    }
  }
}

// Two carriageways 20 m apart: a bus first seen standing on the way back, its fixes within 2 m,
// with nothing to go by but its reports. Each fits the way back better than the way out; the
// journey's noise is learned from them, and the way out, nearer the start, is no more than a
// tie-break: within ten reports the bus is shown on the way back.
TEST(PassTracker, ABusFirstSeenOnTheWayBackIsToldThereByItsFits) {
  const SyntheticRoute road =
      makeCornerRoute("CW", 6, {{0, 0}, {3000, 0}, {3000, 20}, {0, 20}}, 10);
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k < 30; ++k) reports.push_back({10.0 * k, 5020, "BUS1", k % 2 ? 2. : -2.});
  expectPlaced(*h, road, reports, 10);
}

// A bus whose fixes lie 15 m either side of the street turns back short, 1 km or 500 m before the
// end of the street, after standing a while where it turned, and creeps off along the way back.
// No bus on the way out could have sent a report more than 100 m behind where it stood (twice the
// 2 x 15 + 20 m a report may lie from its bus): from the first such report on, the bus is on the
// way back.
TEST(PassTracker, ABusTurningBackShortIsOnTheWayBackFromTheFirstReportThatTells) {
  struct Case {
    double turn, speed, stand_s;
  };
  for (const Case& c :
       {Case{2000, 3, 30}, Case{2500, 3, 30}, Case{2000, 4, 60}, Case{2500, 4, 60}}) {
    SCOPED_TRACE("turned at " + std::to_string(c.turn) + ", off at " + std::to_string(c.speed) +
                 " m/s after " + std::to_string(c.stand_s) + " s");
    auto h = projection();
    std::vector<Report> reports;
    double t = 0;
    const auto report = [&](double offset) {
      reports.push_back({t, offset, "BUS1", reports.size() % 2 ? 15. : -15.});
      t += 10;
    };
    for (double x = 0; x < c.turn; x += 100) report(x);
    for (double s = 0; s < c.stand_s; s += 10) report(c.turn);
    std::size_t tells = 0;
    for (double back = c.speed * 10; back <= 8 * c.speed * 10; back += c.speed * 10) {
      if (tells == 0 && back > 100) tells = reports.size();
      report(6000 - c.turn + back);
    }
    expectPlaced(*h, outAndBack(), reports, tells);
  }
}

// A wrong start does not last: a journey whose first report was a GPS glitch near the turn is
// placed by the reports of the bus starting out once two of them agree with one another and with
// no place it could have reached from the glitch.
TEST(PassTracker, AWrongStartDoesNotLast) {
  auto h = projection();
  std::vector<Report> reports = {{0, 2900}};
  for (int k = 1; k < 10; ++k) reports.push_back({30.0 * k, 60.0 + 240 * k});
  expectPlaced(*h, outAndBack(), reports, 3);
}

// A shape that ends on a stretch it ran before (out 2 km, round a block, back to its middle): a bus
// laying over at its end with 50 m of noise sends a fix 60 m beyond the end, 20 m beside the first
// stretch. That fix has no pass near the end, only the earlier one, but the bus's place at the end
// explains it, and it is shown there, not 3 km back.
TEST(PassTracker, AFixBeyondTheEndIsNotShownOnTheStretchRunBefore) {
  const SyntheticRoute route =
      makeCornerRoute("EB", 3, {{0, 0}, {2000, 0}, {2000, 500}, {1000, 500}, {1000, 0}}, 10);
  auto h = projection();
  for (int k = 0; k <= 40; ++k)
    h->push(at(route, {10.0 * k, 100.0 * k, "BUS1", k % 2 ? 25. : -25.}), 0);
  for (int k = 1; k <= 6; ++k)
    h->push(at(route, {400.0 + 30 * k, 4000, "BUS1", k % 2 ? 25. : -25.}), 0);
  const std::size_t before = h->tuples<ProjectedActivity>(0).size();
  h->push(at(route, {600, 1060, "BUS1", -20}), 0);
  h->push(at(route, {630, 4000}), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), before + 2);
  EXPECT_NEAR(out[before].pos.offset, 4000, kPlaced);
  EXPECT_NEAR(out[before + 1].pos.offset, 4000, kPlaced);
}

// A record older than the journey's last report moves nothing: it is shown on the pass the bus is
// on now (times are not always in order, so a record's time does not say the bus was behind), and
// the reports after it are placed as if it had not come.
TEST(PassTracker, AnOlderRecordMovesNothing) {
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k < 4; ++k) reports.push_back({600.0 + 30 * k, 4800.0 + 240 * k});
  reports.push_back({0, 300});  // ten minutes late, when the bus was on its way out
  reports.push_back({720, 5760});
  for (const Report& r : reports) h->push(at(outAndBack(), r), 0);
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (std::size_t i = 1; i < reports.size(); ++i) {
    // The way back passes the old record's place at 6000 - 300.
    EXPECT_NEAR(out[i].pos.offset, i == 4 ? 5700 : reports[i].offset, kPlaced) << "report " << i;
  }
}

// A detour 300 m north of two carriageways 20 m apart, for six minutes: the return carriageway
// lies nearer, but the bus's places allow only the outbound one, where every report of the detour
// is placed, between where the bus left it and where it rejoins it.
TEST(PassTracker, ADetourStaysOnItsCarriageway) {
  const SyntheticRoute road =
      makeCornerRoute("CW", 6, {{0, 0}, {3000, 0}, {3000, 20}, {0, 20}}, 10);
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 4; ++k) reports.push_back({10.0 * k, 600.0 + 100 * k});
  for (int k = 1; k <= 36; ++k) reports.push_back({40.0 + 10 * k, 1000.0 + 30 * k, "BUS1", 300});
  for (int k = 1; k <= 4; ++k) reports.push_back({400.0 + 10 * k, 2100.0 + 100 * k});
  expectWithin(*h, road, reports, 0, 580, 2520);
}

// A shape that comes back to the stretch it ran first (out 2 km, round a block, back down to the
// middle of the first stretch and on along it).
const SyntheticRoute& comingBack() {
  static const SyntheticRoute route = makeCornerRoute(
      "RB", 7, {{0, 0}, {2000, 0}, {2000, 600}, {1000, 600}, {1000, 0}, {1500, 0}}, 10);
  return route;
}

// On that shape a detour 300 m north of the first stretch passes within 100-250 m of the block's
// way down, 3 km ahead along the shape but 400 m away on the ground. Its reports fit no place of
// the bus and lie nearer that later pass than the bus's own; they are shown where the bus left the
// route, not on the later pass, however long the detour.
TEST(PassTracker, ADetourIsNotShownOnALaterPassItPassesNear) {
  const SyntheticRoute& route = comingBack();
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 6; ++k) reports.push_back({10.0 * k, 100.0 * k});
  for (int k = 1; k <= 15; ++k) reports.push_back({60.0 + 20 * k, 600.0 + 20 * k, "BUS1", 300});
  expectWithin(*h, route, reports, 7, 580, 920);
}

// On that shape the bus drives out to 600 m at 10 m/s and detours 300 m north of the first stretch
// (`detour` reports `every_s` apart, each `step_m` farther east), then stands on the block's way
// down, 3.3 km ahead along the shape, for `standing` reports 10 s apart, and rejoins the first
// stretch at 900 m. The detour's reports are shown where the bus left the route, and the bus is on
// the first stretch from its first report back on it.
void expectHeldThroughADetourOntoTheWayDown(int detour, double every_s, double step_m,
                                            int standing) {
  const SyntheticRoute& route = comingBack();
  auto h = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 6; ++k) reports.push_back({10.0 * k, 100.0 * k});
  for (int k = 1; k <= detour; ++k)
    reports.push_back({60 + every_s * k, 600 + step_m * (k + 1), "BUS1", 300});
  const double stand_s = 60 + every_s * detour;
  for (int k = 1; k <= standing; ++k) reports.push_back({stand_s + 10 * k, 3900});
  expectWithin(*h, route, reports, 7, 580, 920);
  const double back_s = stand_s + 10 * standing;
  expectPlaced(*h, route, {{back_s + 10, 900}, {back_s + 20, 1000}, {back_s + 30, 1100}}, 0);
}

// A short detour that stands on the way down: its reports agree with one another and fit that
// later pass as well as a bus there, but a bus off its route rejoins it by a drive from where it
// left, not by a restart onto a pass its detour crosses.
TEST(PassTracker, ADetourStandingOnALaterPassDoesNotTakeTheBusThere) {
  expectHeldThroughADetourOntoTheWayDown(3, 20, 20, 4);
}

// A detour that crawls east for 100 s before it stands on the way down half a minute: a drive from
// where the bus left could have reached that pass only at 25 m/s kept up for two minutes, which a
// city bus does not do.
TEST(PassTracker, ADetourReachingALaterPassOnlyByMinutesOfSprintingIsNotTakenThere) {
  expectHeldThroughADetourOntoTheWayDown(10, 10, 10, 3);
}

// The tracker is kept with the checkpoint: restored after a restart, a bus standing on the way
// back, its reports alike on both passes, stays on the way back.
TEST(PassTracker, ARestartFromTheCheckpointKeepsThePass) {
  auto before = projection();
  std::vector<Report> reports;
  for (int k = 0; k <= 4; ++k) reports.push_back({30.0 * k, 4040.0 + 240 * k});
  expectPlaced(*before, outAndBack(), reports);
  auto after = restoredFrom(*before);
  expectPlaced(*after, outAndBack(), {{130, 5000}, {140, 5010}, {150, 5000}}, 0);
  EXPECT_EQ(after->metric("nTrackedJourneys"), 1);
}

// A zig-zag running by one place a hundred times: a bus standing there for 3,000 reports is
// weighed against the nearest PassMemory::kMostPasses passes only, and its journey keeps at most
// PassMemory::kMostCells places.
TEST(PassTracker, PlacesStayBoundedNearAHundredPasses) {
  std::vector<std::pair<double, double>> corners;
  for (int k = 0; k < 100; ++k) corners.push_back({k % 2 ? 40.0 : -40.0, 3.0 * k});
  const SyntheticRoute zigzag = makeCornerRoute("ZZ", 8, corners, 10);
  auto h = projection();
  const auto& op = dynamic_cast<const BusRouteProjection&>(h->op());
  std::size_t most = 0;
  for (int k = 0; k < 3000; ++k) {
    h->push(at(zigzag, {10.0 * k, zigzag.length() / 2 + 2.0 * (k % 7)}), 0);
    for (const auto& [vehicle, journeys] : op.passes().state().vehicles) {
      for (const JourneyProgress& j : journeys) most = std::max(most, j.cells.size());
    }
  }
  EXPECT_GE(most, 2u);
  EXPECT_LE(most, PassMemory::kMostCells);
  EXPECT_EQ(h->metric("nTrackedJourneys"), 1);
}

// A new version of the journey's shape: offsets on the old one do not compare, so the journey
// starts afresh on the new one. Here the new version runs the other way round, starting at the
// far end, and the bus on its way back to the start is on the first pass of the new version.
TEST(PassTracker, ANewShapeVersionStartsTheJourneyAfresh) {
  auto h = projection();
  const SyntheticRoute& v1 = outAndBack();
  expectPlaced(*h, v1, {{0, 4520}, {30, 4760}, {60, 5000}});
  SyntheticRoute v2 = makeCornerRoute("OB", 1, {{3000, 0}, {0, 0}, {3000, 0}}, 10);
  v2.shape.shapeVersionTime = v1.shape.shapeVersionTime + 86400;
  expectPlaced(*h, v2, {{90, 2240}, {120, 2480}, {150, 2720}}, 0);
}

// The sweep forgets journeys without a report for vehicleTimeout seconds of record time, and only
// those: a bus on its way back when the sweep runs stays on it.
TEST(PassTracker, TheSweepForgetsOnlyIdleJourneys) {
  auto h = projection("300");
  h->push(at(outAndBack(), {0, 1000, "BUS2"}), 0);
  std::vector<Report> reports;
  for (int k = 0; k <= 24; ++k) reports.push_back({30.0 * k, 100.0 + 240 * k});
  expectPlaced(*h, outAndBack(), reports);
  EXPECT_EQ(h->metric("nTrackedJourneys"), 1);
}

}  // namespace
}  // namespace siriHandler
