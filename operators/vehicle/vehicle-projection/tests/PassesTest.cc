// Buses on shapes that run by one place more than once, placed by the projection operator: every
// report on the pass the bus is on, and no stop named next that the bus has passed.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;
using testing::makeCornerRoute;
using testing::SyntheticRoute;

constexpr double kSpeed = 8;    // m/s
constexpr double kEvery = 30;   // s between reports
constexpr double kPlaced = 15;  // m, how near its intended offset a report must be placed
constexpr double kNoise = 50;   // m, the projection's default positionNoise
constexpr std::int64_t kT0 = 1797238800;

std::unique_ptr<OperatorHarness> projection() {
  return OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection",
       .constants = {{"initialProjection",
                      "{distance=0.0,offset=0.0,latitude=0.0,longitude=0.0,seqnum=0}"}}});
}

// One report: `seconds` after kT0, at `offset` along the route; `shown` where it must be placed
// when not at its offset (a GPS jump, shown where the bus was) and `either` another place it may
// take (a first report that fits two passes).
struct Report {
  double seconds;
  double offset;
  double either = -1;
  double shown = -1;
};

RouteAnnotatedActivity at(const SyntheticRoute& route, const std::string& journey, const Report& r,
                          int i) {
  RouteAnnotatedActivity a;
  a.siri.vehicle = "BUS1";
  a.siri.datedVehicleJourneyRef = journey;
  a.siri.dataFrameRef = "2026-12-14";
  a.siri.journeyPatternRef = route.shape.journeyPatternRef;
  a.siri.recordTime = FLQ::timestamp(kT0 + static_cast<std::int64_t>(r.seconds), 0);
  // A few metres of GPS noise across the way.
  const auto [lat, lon] = route.positionAt(r.offset, 6 * std::sin(i * 1.7));
  a.siri.latitude = lat;
  a.siri.longitude = lon;
  a.shape = route.shape;
  return a;
}

// The bus driving from `from` to `to` at kSpeed, reporting every kEvery seconds.
std::vector<Report> drive(double from, double to, double start_s = 0) {
  std::vector<Report> out;
  for (double o = from, t = start_s; o <= to; o += kSpeed * kEvery, t += kEvery) {
    out.push_back({t, o});
  }
  return out;
}

// The offset of the first stop at or after `offset`.
double nextStop(const SyntheticRoute& route, double offset) {
  for (const auto& stop : route.stops.location) {
    if (stop.offset >= offset) return stop.offset;
  }
  return route.length();
}

double metresApart(const SyntheticRoute& route, double a, double b) {
  const auto [lat0, lon0] = route.positionAt(a);
  const auto [lat1, lon1] = route.positionAt(b);
  return std::hypot(lat1 - lat0, (lon1 - lon0) * std::cos(lat0 * M_PI / 180)) *
         SyntheticRoute::kMetresPerDegree;
}

void expectPlaced(const SyntheticRoute& route, const std::vector<Report>& reports) {
  auto h = projection();
  for (std::size_t i = 0; i < reports.size(); ++i) {
    h->push(at(route, "J1", reports[i], static_cast<int>(i)), 0);
  }
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  bool untold_before = false;
  for (std::size_t i = 0; i < reports.size(); ++i) {
    const Report& r = reports[i];
    const double placed = out[i].pos.offset;
    SCOPED_TRACE("report " + std::to_string(i) + " at " + std::to_string(r.offset) +
                 ", placed at " + std::to_string(placed));
    if (r.either >= 0 && std::fabs(placed - r.either) <= kPlaced) continue;
    // A bus that went round a turn between two reports at the same place has not been seen to
    // move: it may stay on the pass of the report before.
    if (i > 0 && metresApart(route, r.offset, reports[i - 1].offset) < 2 * kPlaced &&
        std::fabs(placed - reports[i - 1].offset) <= 2 * kPlaced) {
      continue;
    }
    const double intended = r.shown >= 0 ? r.shown : r.offset;
    // Just round a turn or a sharp corner, a report within the noise of both legs may still be
    // shown on the leg before: one report, never two in a row.
    const bool untold =
        !untold_before && placed < intended && metresApart(route, placed, intended) <= kNoise;
    untold_before = untold && std::fabs(placed - intended) > kPlaced;
    if (!untold) {
      EXPECT_NEAR(placed, intended, kPlaced);
    }
    // The stop named next lies ahead of the bus, never behind it.
    EXPECT_GE(nextStop(route, placed), intended - kPlaced);
  }
}

struct Shape {
  const char* name;
  SyntheticRoute route;
  // A stretch that the shape runs through twice: offsets of the first and of the second pass.
  double first, second;
  bool mirrored;  // the second pass runs the other way (out and back)
  bool same_way;  // both passes run the same way for a while
};

std::vector<Shape> shapes() {
  return {
      {"out and back over the same points",
       makeCornerRoute("OB", 1, {{0, 0}, {3000, 0}, {0, 0}}, 10), 600, 5400, true, false},
      {"loop through its own start",
       makeCornerRoute("LO", 2, {{0, 0}, {1500, 0}, {1500, 1500}, {0, 1500}, {0, 0}}, 10), 0, 6000,
       false, false},
      {"figure-eight crossing",
       makeCornerRoute("F8", 3, {{0, 0}, {2000, 2000}, {2000, 0}, {0, 2000}, {0, 4000}}, 10), 1414,
       6243, false, false},
      {"journey calling at a stop twice",
       makeCornerRoute("TW", 4, {{0, 0}, {2000, 0}, {2000, 800}, {1000, 800}, {1000, 0}, {3500, 0}},
                       4),
       1200, 4800, false, true},
      {"plain shape", makeCornerRoute("PL", 5, {{0, 0}, {3000, 0}, {3000, 3000}}, 10), 600, -1,
       false, false},
  };
}

TEST(BusRouteProjectionPasses, FromTheStart) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    expectPlaced(s.route, drive(0, s.route.length()));
  }
}

TEST(BusRouteProjectionPasses, GpsJumpTwentyMetresBack) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    // Every other report 20 m behind the one before it, on the first pass of the twice-run
    // stretch: it is shown where the one before was, and the bus goes on as before.
    std::vector<Report> reports = drive(0, s.route.length());
    for (std::size_t i = 1; i < reports.size(); ++i) {
      if (reports[i].offset > s.first && reports[i].offset < s.first + 4 * kSpeed * kEvery &&
          i % 2 == 0) {
        reports[i].offset = reports[i - 1].offset - 20;
        reports[i].shown = reports[i - 1].offset;
      }
    }
    expectPlaced(s.route, reports);
  }
}

TEST(BusRouteProjectionPasses, JumpTwoKilometresAhead) {
  for (const Shape& s : shapes()) {
    SCOPED_TRACE(s.name);
    std::vector<Report> reports = drive(0, s.route.length());
    // One report 2 km ahead of where the bus is, 30 s after the one before: no bus drives that;
    // it is shown where the bus was, and the bus goes on from there.
    for (std::size_t i = 1; i < reports.size(); ++i) {
      if (reports[i].offset > s.first && reports[i].offset + 2000 < s.route.length()) {
        reports[i].offset += 2000;
        reports[i].shown = reports[i - 1].offset;
        break;
      }
    }
    expectPlaced(s.route, reports);
    // After five minutes without a report 2 km ahead is plausible: the bus is taken there.
    std::vector<Report> gap = drive(0, s.first);
    const Report last = gap.back();
    for (const Report& r : drive(last.offset + 2400, s.route.length(), last.seconds + 300)) {
      gap.push_back(r);
    }
    expectPlaced(s.route, gap);
  }
}

TEST(BusRouteProjectionPasses, FirstSeenOnTheSecondPass) {
  // lumo started while the bus was on its second pass: its first report may take either pass,
  // every later one is on the second. A stretch run twice the same way (the stop called at twice)
  // looks alike on both passes until they part, so there a bus first seen on it keeps the first.
  for (const Shape& s : shapes()) {
    if (s.second < 0 || s.same_way) continue;
    SCOPED_TRACE(s.name);
    std::vector<Report> reports = drive(s.second, s.route.length());
    reports.front().either = s.mirrored ? s.route.length() - s.second : s.first;
    expectPlaced(s.route, reports);
  }
}

// The progress is kept per vehicle and journey: one VehicleRef reporting on two journeys at once
// keeps both on their passes. It is forgotten an hour of record time after the journey's last
// position.
TEST(BusRouteProjectionPasses, ProgressPerVehicleAndJourneyForgottenWhenIdle) {
  const auto route = makeCornerRoute("OB", 1, {{0, 0}, {3000, 0}, {0, 0}}, 10);
  auto h = projection();
  const auto out = drive(0, 1200);
  const auto back = drive(4800, 6000);
  for (std::size_t i = 0; i < out.size(); ++i) {
    h->push(at(route, "OUT", out[i], static_cast<int>(i)), 0);
    h->push(at(route, "BACK", back[i], static_cast<int>(i)), 0);
  }
  const auto placed = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(placed.size(), 2 * out.size());
  for (std::size_t i = 1; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(placed[2 * i].pos.offset, out[i].offset, kPlaced);
    EXPECT_NEAR(placed[2 * i + 1].pos.offset, back[i].offset, kPlaced);
  }
  EXPECT_EQ(h->metric("nTrackedJourneys"), 2);
  EXPECT_GE(h->metric("nPassChoices"), static_cast<long long>(out.size()));

  RouteAnnotatedActivity later = at(route, "OTHER", {3600 + 10 * 60, 600}, 0);
  later.siri.vehicle = "BUS2";
  h->push(later, 0);
  EXPECT_EQ(h->metric("nTrackedJourneys"), 1);
}

TEST(BusRouteProjectionPasses, BadSettingsFailStartUp) {
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"positionNoise", "-1"},
                                                        {"maxSpeed", "fast"},
                                                        {"vehicleTimeout", "0"},
                                                        {"onRouteDistance", ""}}) {
    SCOPED_TRACE(name + "=" + value);
    EXPECT_THROW(OperatorHarness::of<BusRouteProjection>(
                     {.name = "p",
                      .constants = {{"initialProjection",
                                     "{distance=0.0,offset=0.0,latitude=0.0,longitude=0.0,"
                                     "seqnum=0}"},
                                    {name, value}}}),
                 FLQ::FLQRuntimeOperatorException);
  }
}

// Where one pass lies near the position, the projection is the nearest point of the shape.
TEST(BusRouteProjectionPasses, OnePassNearIsTheNearestPoint) {
  const auto route = makeCornerRoute("PL", 5, {{0, 0}, {3000, 0}, {3000, 3000}}, 10);
  auto h = projection();
  const auto reports = drive(0, route.length());
  for (std::size_t i = 0; i < reports.size(); ++i) {
    h->push(at(route, "J1", reports[i], static_cast<int>(i)), 0);
  }
  const auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), reports.size());
  for (const auto& o : out) {
    ShapeProjection alone;
    GIS::projPointToShapeVincentyOffset(route.shape.shape, o.route.siri.latitude,
                                        o.route.siri.longitude, alone);
    EXPECT_EQ(o.pos, alone);
  }
}

}  // namespace
}  // namespace siriHandler
