// Buses as they really drive, placed by the projection operator with app/lumo.yaml's settings:
// they accelerate, dwell 20-60 s at every stop, stand near a turn or at a crossing, lay over at a
// terminal, report every 10 or 30 s with 3, 30 or 50 m of GPS noise, over shapes that run by one
// place more than once. After the report that tells a journey's passes apart, every report is on
// the bus's pass and the stop named next is neither behind the bus nor beyond a stop it has yet to
// reach. Prints per shape and scenario the reports on the wrong pass and the forecasts that name a
// passed stop or skip one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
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

constexpr std::int64_t kT0 = 1797238800;
// A report is on the wrong pass when placed this far from the bus: farther than 50 m of noise
// takes it along the street, nearer than the two passes of one place lie apart but at a turn.
constexpr double kWrong = 120;
// Movement that tells apart the passes of a report that fits several: beyond the noise of both.
constexpr double kTelling = 250;

struct Shape {
  const char* name;
  SyntheticRoute route;
  std::vector<double> stands;  // offsets where the bus stands a while: near a turn, at a crossing
  double first, second;        // one place on the first pass and on a later one (-1: none)
  bool closed;                 // the shape ends where it starts
  // The passes of `second` run the same way as `first` until they part.
  bool same_way = false;
  std::vector<double> off_route;  // offsets of a report 56 m off the way, beside a second pass
};

std::vector<Shape> shapes() {
  return {
      {"out and back over the same points",
       makeCornerRoute("OB", 1, {{0, 0}, {3000, 0}, {0, 0}}, 8),
       {2900, 3200},
       1200,
       4800,
       true,
       false,
       {1200, 4800}},
      {"out and back on two carriageways",
       makeCornerRoute("OC", 2, {{0, 0}, {3000, 0}, {3000, 20}, {0, 20}}, 8),
       {2900, 3220},
       1200,
       4820,
       true,
       false,
       {1200, 4820}},
      {"loop through its own start",
       makeCornerRoute("LO", 3, {{0, 0}, {1500, 0}, {1500, 1500}, {0, 1500}, {0, 0}}, 8),
       {30, 5970},
       30,
       5970,
       true,
       false,
       {30}},
      {"lollipop",
       makeCornerRoute(
           "LP", 4, {{0, 0}, {1000, 0}, {2000, 0}, {2000, 1000}, {1000, 1000}, {1000, 0}, {0, 0}},
           8),
       {980, 5020},
       500,
       5500,
       true,
       false,
       {500, 5500}},
      {"figure-eight",
       makeCornerRoute("F8", 5, {{0, 0}, {2000, 2000}, {2000, 0}, {0, 2000}, {0, 4000}}, 8),
       {1414, 6243},
       1414,
       6243,
       false},
      {"stop called twice",
       makeCornerRoute("TW", 6, {{0, 0}, {2000, 0}, {2000, 800}, {1000, 800}, {1000, 0}, {3500, 0}},
                       4),
       {1200, 4800},
       1200,
       4800,
       false,
       true,
       {1200, 4800}},
      {"stretch run twice the same way",
       makeCornerRoute("RS", 7, {{0, 0}, {2000, 0}, {0, 0}, {2000, 0}, {2000, 1000}}, 8),
       {1900, 3900},
       1200,
       5200,
       false,
       true,
       {1200, 2800, 5200}},
      {"terminal loop around a block",
       makeCornerRoute(
           "TB", 8, {{0, 0}, {2000, 0}, {2000, -200}, {2200, -200}, {2200, 0}, {2000, 0}, {0, 0}},
           8),
       {1980, 2820},
       1000,
       3800,
       true,
       false,
       {1000, 3800}},
      {"long line",
       makeCornerRoute("PL", 9, {{0, 0}, {3000, 0}, {3000, 3000}}, 8),
       {1500},
       1500,
       -1,
       false},
  };
}

// The bus's offset second by second as it drives from `from` to `to`: it speeds up at 1 m/s² to
// 11 m/s, brakes at 1.2 m/s² for the next halt, dwells 20-60 s at each stop and `stand_s` at each
// of `stands`.
std::vector<double> drive(const SyntheticRoute& route, const std::vector<double>& stands,
                          double stand_s, double from, double to, std::mt19937& random) {
  std::map<double, double> halts;  // offset → seconds standing there
  std::uniform_real_distribution<double> dwell(20, 60);
  for (const auto& stop : route.stops.location) {
    if (stop.offset > from + 1 && stop.offset < to - 1) halts[stop.offset] = dwell(random);
  }
  for (double s : stands) {
    if (s > from + 1 && s < to - 1) halts[s] = stand_s;
  }
  halts[to] = 0;
  std::vector<double> out;
  double s = from, v = 0;
  while (true) {
    out.push_back(s);
    if (s >= to) return out;
    const auto next = halts.upper_bound(s);
    const double remaining = next->first - s;
    v = remaining <= v * v / 2.4 + v ? std::max(v - 1.2, 1.0) : std::min(v + 1.0, 11.0);
    s = std::min(s + v, next->first);
    if (s == next->first) {
      v = 0;
      for (int k = 0; k < static_cast<int>(next->second); ++k) out.push_back(s);
    }
  }
}

struct Report {
  std::string journey;
  double offset;        // where the bus is on its journey
  bool counted = true;  // after the report that tells the journey's passes apart
  double off_route_m = 0;
  bool after_gap = false;  // recorded after 10 minutes without a report
};

struct Scenario {
  const char* name;
  bool closed_only;
  // The bus second by second.
  std::vector<Report> (*seconds)(const Shape&, std::mt19937&);
};

std::vector<Report> journey(const std::string& name, const std::vector<double>& offsets) {
  std::vector<Report> out;
  for (double o : offsets) out.push_back({name, o});
  return out;
}

void append(std::vector<Report>& to, const std::vector<Report>& more) {
  to.insert(to.end(), more.begin(), more.end());
}

// Whether the shape runs by the point at `offset` once only.
bool onePass(const SyntheticRoute& route, double offset) {
  const auto [lat, lon] = route.positionAt(offset);
  std::vector<GIS::ShapePoint> passes;
  GIS::projectOntoShapePasses(GIS::PackedShape(route.shape.shape), lat, lon, 50, passes);
  return passes.empty();
}

// Reports not counted until the bus has driven kTelling from the first of them, and, where its
// passes run the same way, until they have parted.
void untilTelling(const Shape& shape, std::vector<Report>& reports, std::size_t first) {
  for (std::size_t i = first; i < reports.size(); ++i) {
    if (std::fabs(reports[i].offset - reports[first].offset) >= kTelling &&
        (!shape.same_way || onePass(shape.route, reports[i].offset))) {
      return;
    }
    reports[i].counted = false;
  }
}

const std::vector<Scenario>& scenarios() {
  static const std::vector<Scenario> all = {
      {"from the start", false,
       [](const Shape& s, std::mt19937& r) {
         return journey("J1", drive(s.route, {}, 0, 0, s.route.length(), r));
       }},
      {"standing near the turn and at the crossing", false,
       [](const Shape& s, std::mt19937& r) {
         return journey("J1", drive(s.route, s.stands, 150, 0, s.route.length(), r));
       }},
      {"layover at the terminal", false,
       [](const Shape& s, std::mt19937& r) {
         std::vector<Report> out = journey("J1", drive(s.route, {}, 0, 0, s.route.length(), r));
         const int layover = std::uniform_int_distribution<int>(300, 600)(r);
         for (int k = 0; k < layover; ++k) out.push_back({"J1", s.route.length()});
         append(out, journey("J2", drive(s.route, {}, 0, 0, s.route.length(), r)));
         return out;
       }},
      {"next journey named 150 m before the terminal", true,
       [](const Shape& s, std::mt19937& r) {
         const double end = s.route.length();
         std::vector<Report> out = journey("J1", drive(s.route, {}, 0, 0, end - 150, r));
         // Still on the journey before: J2 has not begun.
         for (double o : drive(s.route, {}, 0, end - 150, end, r)) out.push_back({"J2", o, false});
         const int layover = std::uniform_int_distribution<int>(300, 600)(r);
         for (int k = 0; k < layover; ++k) out.push_back({"J2", 0});
         append(out, journey("J2", drive(s.route, {}, 0, 0, end, r)));
         return out;
       }},
      {"first seen standing on the second pass", false,
       [](const Shape& s, std::mt19937& r) {
         const double from = s.second >= 0 ? s.second : s.first;
         std::vector<Report> out;
         const int stand = std::uniform_int_distribution<int>(60, 150)(r);
         for (int k = 0; k < stand; ++k) out.push_back({"J1", from});
         append(out, journey("J1", drive(s.route, {}, 0, from, s.route.length(), r)));
         untilTelling(s, out, 0);
         return out;
       }},
      {"10-minute gap on the repeated stretch", false,
       [](const Shape& s, std::mt19937& r) {
         std::vector<Report> out = journey("J1", drive(s.route, {}, 0, 0, s.route.length(), r));
         std::size_t gap = 0;
         while (out[gap].offset < s.first) ++gap;
         gap += 29 - (gap + 29) % 30;  // a report every 10 s or 30 s comes right after the gap
         out.erase(out.begin() + static_cast<long>(gap),
                   out.begin() + static_cast<long>(std::min(gap + 600, out.size() - 1)));
         for (std::size_t i = gap; i < out.size(); ++i) out[i].after_gap = true;
         untilTelling(s, out, gap);
         return out;
       }},
      {"off-route report on the repeated stretch", false,
       [](const Shape& s, std::mt19937& r) {
         std::vector<Report> out = journey("J1", drive(s.route, {}, 0, 0, s.route.length(), r));
         for (double at : s.off_route) {
           for (Report& report : out) {
             if (report.offset >= at) {
               report.off_route_m = 56;
               break;
             }
           }
         }
         return out;
       }},
  };
  return all;
}

// Position `offset` along the route, moved `across_m` to the right of the way and by (east_m,
// north_m).
std::pair<double, double> position(const SyntheticRoute& route, double offset, double across_m,
                                   double east_m, double north_m) {
  // The way's heading over the metre before the place (after it at the start).
  const double back = offset >= 1 ? offset - 1 : offset;
  const auto [lat0, lon0] = route.positionAt(back);
  const auto [lat1, lon1] = route.positionAt(back + 1);
  const double cos_lat = std::cos(lat0 * M_PI / 180);
  double e = (lon1 - lon0) * SyntheticRoute::kMetresPerDegree * cos_lat;
  double n = (lat1 - lat0) * SyntheticRoute::kMetresPerDegree;
  const double norm = std::hypot(e, n);
  e /= norm;
  n /= norm;
  east_m += across_m * n;
  north_m -= across_m * e;
  const auto [lat, lon] = route.positionAt(offset);
  return {lat + north_m / SyntheticRoute::kMetresPerDegree,
          lon + east_m / (SyntheticRoute::kMetresPerDegree * cos_lat)};
}

struct Tally {
  long reports = 0, untold = 0, wrong = 0, passed = 0, skipped = 0;
  void add(const Tally& t) {
    reports += t.reports, untold += t.untold, wrong += t.wrong, passed += t.passed,
        skipped += t.skipped;
  }
};

// The stop named next for a bus placed at `offset`: the first at or after it.
double namedStop(const SyntheticRoute& route, double offset) {
  for (const auto& stop : route.stops.location) {
    if (stop.offset >= offset) return stop.offset;
  }
  return route.length();
}

double metresApart(std::pair<double, double> a, std::pair<double, double> b) {
  return std::hypot(b.first - a.first, (b.second - a.second) * std::cos(a.first * M_PI / 180)) *
         SyntheticRoute::kMetresPerDegree;
}

// Whether `placed` lies on the stretch of the shape near the reported position that holds the
// bus's `offset`: every point between them within `near_m` of the position (a corner or a turn
// that the projection cuts short is one pass).
bool samePass(const SyntheticRoute& route, double offset, double placed,
              std::pair<double, double> reported, double near_m) {
  for (double o = std::min(offset, placed); o < std::max(offset, placed); o += 5) {
    if (metresApart(route.positionAt(o), reported) > near_m) return false;
  }
  return true;
}

// A bus that went round a turn between two reports, or drove and came back, and stands at a place
// it passed before is not told apart from one that stood there: `placed` lies behind `offset`, at
// the same place, less than kRoundTrip before it along the shape.
bool samePlaceBehind(const SyntheticRoute& route, double offset, double placed) {
  constexpr double kRoundTrip = 500;
  return placed < offset - kWrong && offset - placed < kRoundTrip &&
         metresApart(route.positionAt(offset), route.positionAt(placed)) < kWrong;
}

Tally run(const Shape& shape, const Scenario& scenario, double noise_m, int every_s, int seed,
          std::vector<std::string>& faults) {
  std::mt19937 random(static_cast<unsigned>(seed));
  const std::vector<Report> seconds = scenario.seconds(shape, random);
  auto h = OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection",
       .constants = {
           {"initialProjection", "{distance=0.0,offset=0.0,latitude=0.0,longitude=0.0,seqnum=0}"},
           {"onRouteDistance", "50"},
           {"positionNoise", "50"},
           {"maxSpeed", "30"},
           {"vehicleTimeout", "3600"}}});
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<std::size_t> sent;
  std::vector<std::pair<double, double>> reported;
  for (std::size_t i = 0; i < seconds.size(); ++i) {
    const Report& r = seconds[i];
    const bool must = r.off_route_m > 0;
    if (i % static_cast<std::size_t>(every_s) != 0 && !must) continue;
    const double angle = 2 * M_PI * unit(random), radius = noise_m * std::sqrt(unit(random));
    const auto [lat, lon] = position(shape.route, r.offset, r.off_route_m, radius * std::cos(angle),
                                     radius * std::sin(angle));
    RouteAnnotatedActivity a;
    a.siri.vehicle = "BUS1";
    a.siri.datedVehicleJourneyRef = r.journey;
    a.siri.dataFrameRef = "2026-12-14";
    a.siri.journeyPatternRef = shape.route.shape.journeyPatternRef;
    a.siri.recordTime =
        FLQ::timestamp(kT0 + static_cast<std::int64_t>(i) + (r.after_gap ? 600 : 0), 0);
    a.siri.latitude = lat;
    a.siri.longitude = lon;
    a.shape = shape.route.shape;
    h->push(a, 0);
    sent.push_back(i);
    reported.emplace_back(lat, lon);
  }
  const auto out = h->tuples<ProjectedActivity>(0);
  Tally t;
  if (out.size() != sent.size()) {
    faults.push_back("lost reports");
    return t;
  }
  for (std::size_t k = 0; k < sent.size(); ++k) {
    const Report& r = seconds[sent[k]];
    if (!r.counted) continue;
    ++t.reports;
    const double placed = out[k].pos.offset;
    // At the terminal of a shape that ends where it starts, a bus about to leave its start may
    // still be at the end of its shape, until it drives away.
    const double end = shape.route.length();
    const double offset =
        shape.closed && r.offset <= kWrong && placed >= end - kWrong ? r.offset + end : r.offset;
    if (samePlaceBehind(shape.route, offset, placed)) {
      ++t.untold;
      continue;
    }
    const double named = namedStop(shape.route, placed);
    const bool wrong =
        std::fabs(placed - offset) > kWrong &&
        !samePass(shape.route, offset, placed, reported[k], noise_m + r.off_route_m + 50);
    const bool passed = named < offset - kWrong;
    const bool skipped = named > namedStop(shape.route, offset + kWrong);
    t.wrong += wrong;
    t.passed += passed;
    t.skipped += skipped;
    if ((wrong || passed || skipped) && faults.size() < 4000) {
      char line[256];
      std::snprintf(line, sizeof line,
                    "%s / %s / %.0f m / %d s / seed %d: %s at %.0f s, bus at %.0f, placed at %.0f",
                    shape.name, scenario.name, noise_m, every_s, seed, r.journey.c_str(),
                    static_cast<double>(sent[k]), r.offset, placed);
      faults.push_back(line);
    }
  }
  return t;
}

TEST(DrivingTable, EveryReportOnTheBusesPass) {
  std::vector<std::string> faults;
  Tally all;
  std::printf("%-32s %-45s %8s %7s %6s %7s %8s\n", "shape", "scenario", "reports", "untold",
              "wrong", "passed", "skipped");
  for (const Shape& shape : shapes()) {
    for (const Scenario& scenario : scenarios()) {
      if (scenario.closed_only && !shape.closed) continue;
      Tally t;
      int seed = 1;
      for (double noise_m : {3.0, 30.0, 50.0}) {
        for (int every_s : {10, 30}) {
          for (int k = 0; k < 3; ++k) t.add(run(shape, scenario, noise_m, every_s, seed++, faults));
        }
      }
      std::printf("%-32s %-45s %8ld %7ld %6ld %7ld %8ld\n", shape.name, scenario.name, t.reports,
                  t.untold, t.wrong, t.passed, t.skipped);
      all.add(t);
    }
  }
  std::printf("%-78s %8ld %7ld %6ld %7ld %8ld\n", "all", all.reports, all.untold, all.wrong,
              all.passed, all.skipped);
  for (const std::string& f : faults) ADD_FAILURE() << f;
  EXPECT_EQ(all.wrong, 0);
  EXPECT_EQ(all.passed, 0);
  EXPECT_EQ(all.skipped, 0);
}

}  // namespace
}  // namespace siriHandler
