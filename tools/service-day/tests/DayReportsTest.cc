// The reports of a day against its true run: intervals, offsets between the stops passed, GPS
// noise, off-route episodes that leave the line and come back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "tools/service-day/GroundTruth.h"
#include "tools/service-day/ServiceSimulation.h"

namespace {

using namespace lumo::serviceday;

// Builds the two-day simulation once, on first use, and shares it with every test in this file;
// the lambda fills the options so that the static can stay const.
const ServiceSimulation& simulation() {
  static const ServiceSimulation s([] {
    ServiceDayOptions o;
    o.days = 2;
    return o;
  }());
  return s;
}

// Distance in metres from `p` to the line's polyline, by its vertices alone (local plane).
double distanceToLine(const ServiceLine& line, const Position& p) {
  // Degrees become metres on a flat plane centred on p: a degree of latitude counts 111320 m, and
  // a degree of longitude shrinks with the cosine of p's latitude, so at 60° it counts half that.
  const double kLat = 111320.0, kLon = 111320.0 * std::cos(p.latitude * M_PI / 180);
  // With fewer than two vertices the loop never runs and this huge value comes back as the
  // distance.
  double best = 1e18;
  for (std::size_t k = 0; k + 1 < line.vertices.size(); ++k) {
    const double ax = (line.vertices[k].longitude - p.longitude) * kLon;
    const double ay = (line.vertices[k].latitude - p.latitude) * kLat;
    const double bx = (line.vertices[k + 1].longitude - p.longitude) * kLon;
    const double by = (line.vertices[k + 1].latitude - p.latitude) * kLat;
    const double dx = bx - ax, dy = by - ay;
    // p is the origin after the shift, and f is its projection onto segment a-b as a fraction of
    // the segment, clamped to [0,1] so the nearest point stays on the segment; e.g. a=(-3,4),
    // b=(5,4) give d=(8,0), f=3/8, nearest point (0,4) and distance 4.
    const double f = std::clamp(-(ax * dx + ay * dy) / (dx * dx + dy * dy), 0.0, 1.0);
    best = std::min(best, std::hypot(ax + f * dx, ay + f * dy));
  }
  return best;
}

// The reports of each journey of a day, in time order.
std::map<std::size_t, std::vector<const VehicleReport*>> byJourney(const SimulatedDay& day) {
  std::map<std::size_t, std::vector<const VehicleReport*>> out;
  // The vectors hold pointers into day.reports, so they are valid only while day lives; the map
  // orders journeys by index, and each vector keeps the order of day.reports.
  for (const VehicleReport& r : day.reports) out[r.journey].push_back(&r);
  return out;
}

TEST(DayReports, EveryJourneyReportsEvery10To30sFromDepartureToItsLastStop) {
  for (const SimulatedDay& day : simulation().days()) {
    const auto journeys = byJourney(day);
    std::size_t run = 0;
    // Only journeys that have reports appear in the map, so this count requires every journey that
    // ran to report at least once.
    for (const TrueJourney& j : day.run.journeys) run += j.cancelled ? 0 : 1;
    ASSERT_EQ(journeys.size(), run);  // none of a cancelled journey
    for (const auto& [i, reports] : journeys) {
      const TrueJourney& t = day.run.journeys[i];
      const ServiceLine& line = simulation().city().lines()[day.timetable.journeys[i].line];
      EXPECT_GE(reports.front()->time_s, t.departure_s.front());
      // The first report comes no more than 10 s after the true departure from the first stop.
      EXPECT_LE(reports.front()->time_s, t.departure_s.front() + 10);
      for (std::size_t n = 1; n < reports.size(); ++n) {
        const double gap = reports[n]->time_s - reports[n - 1]->time_s;
        // The 1e-6 slack absorbs floating-point rounding in the report times.
        EXPECT_GE(gap, 10 - 1e-6);
        EXPECT_LE(gap, 30 + 1e-6);
      }
      // The last report comes at or after the true arrival at the last stop, sits exactly on that
      // stop's offset and is flagged as at a stop.
      EXPECT_GE(reports.back()->time_s, t.arrival_s.back());
      EXPECT_EQ(reports.back()->offset_m, line.stop_offsets_m.back());
      EXPECT_TRUE(reports.back()->at_stop);
    }
  }
}

TEST(DayReports, AReportsTrueOffsetLiesBetweenTheStopsItHasPassedAndTheNext) {
  for (const SimulatedDay& day : simulation().days()) {
    for (const VehicleReport& r : day.reports) {
      const TrueJourney& t = day.run.journeys[r.journey];
      const auto& stops =
          simulation().city().lines()[day.timetable.journeys[r.journey].line].stop_offsets_m;
      // The last stop reached by the report's time, from the ground truth.
      std::size_t reached = 0;
      while (reached + 1 < t.arrival_s.size() && t.arrival_s[reached + 1] <= r.time_s) ++reached;
      // reached climbs while the next stop's true arrival is no later than the report; e.g.
      // arrivals {0,100,250} and a report at 180 leave reached=1, so the offset must lie between
      // stops[1] and stops[2].
      EXPECT_GE(r.offset_m, stops[reached]);
      // At the last stop there is no next one, so only the lower bound applies.
      if (reached + 1 < stops.size()) {
        EXPECT_LE(r.offset_m, stops[reached + 1]);
        // Still at the stop until its departure.
        if (r.time_s <= t.departure_s[reached]) {
          EXPECT_EQ(r.offset_m, stops[reached]);
        }
      }
    }
  }
}

TEST(DayReports, PositionsCarryAbout10mOfNoise) {
  double sq = 0;
  std::size_t n = 0;
  for (const SimulatedDay& day : simulation().days()) {
    for (const VehicleReport& r : day.reports) {
      // Reports taken while the journey is displaced sideways are skipped, so only the noise
      // around the on-route point is measured.
      if (day.run.journeys[r.journey].lateralAt(r.time_s) != 0) continue;
      const ServiceLine& line = simulation().city().lines()[day.timetable.journeys[r.journey].line];
      const double d = distanceMetres(line.at(r.offset_m), r.position);
      sq += d * d;
      ++n;
    }
  }
  ASSERT_GT(n, 10000u);
  // The root mean square of the distances must be 10 m within 0.5; the floor of 10000 samples
  // keeps that estimate steady.
  EXPECT_NEAR(std::sqrt(sq / static_cast<double>(n)), 10, 0.5);
}

TEST(DayReports, OffRouteEpisodesLeaveTheLineAndComeBack) {
  std::size_t episodes = 0, journeys = 0;
  for (const SimulatedDay& day : simulation().days()) {
    journeys += day.timetable.journeys.size();
    for (const auto& [i, reports] : byJourney(day)) {
      const TrueJourney& t = day.run.journeys[i];
      const ServiceLine& line = simulation().city().lines()[day.timetable.journeys[i].line];
      double farthest = 0, after = 0;
      for (const VehicleReport* r : reports) {
        const double d = distanceToLine(line, r->position);
        // Reports after the episode's end (start plus duration) go to after; all earlier reports,
        // and every report of a journey without an episode, go to farthest.
        if (t.off_route && r->time_s > t.off_route->start_s + t.off_route->duration_s) {
          after = std::max(after, d);
        } else {
          farthest = std::max(farthest, d);
        }
      }
      if (t.off_route) {
        ++episodes;
        SCOPED_TRACE(day.timetable.journeys[i].ref);
        EXPECT_GT(farthest, 150);  // away by a few hundred metres
        EXPECT_LT(after, 60);      // back on the line
      } else {
        EXPECT_LT(farthest, 60);
      }
    }
  }
  EXPECT_GE(episodes, 5u);
  // Counted over both days, there must be at least five episodes and at most a tenth of all
  // planned journeys, cancelled ones included.
  EXPECT_LE(episodes, journeys / 10);
}

TEST(DayReports, TheDelayIsTheScheduleDeviationAtTheTrueOffset) {
  // A journey's delay grows by what the true run loses on the plan between two reports at stops.
  const SimulatedDay& day = simulation().days()[0];
  std::size_t checked = 0;
  for (const VehicleReport& r : day.reports) {
    const PlannedJourney& p = day.timetable.journeys[r.journey];
    const ServiceLine& line = simulation().city().lines()[p.line];
    // Only reports whose offset equals a stop offset exactly are checked, and the first equal stop
    // is taken; its index k selects the aimed time at that same stop.
    const auto at = std::find(line.stop_offsets_m.begin(), line.stop_offsets_m.end(), r.offset_m);
    if (at == line.stop_offsets_m.end()) continue;
    const std::size_t k = static_cast<std::size_t>(at - line.stop_offsets_m.begin());
    // E.g. a report at a stop at 36180 s whose aimed time there is 36000 s must carry a delay of
    // 180 s.
    EXPECT_NEAR(r.delay_s, r.time_s - p.aimed_s[k], 1e-6);
    ++checked;
  }
  EXPECT_GT(checked, 1000u);
}

TEST(GroundTruth, EveryJourneyThatRanWithItsServiceDateAlsoPastMidnight) {
  const SimulatedDay& day = simulation().days()[0];
  std::ostringstream out;
  // expected counts one row per stop of each journey that ran, which must match what
  // writeGroundTruth reports having written.
  const std::size_t written = writeGroundTruth(out, simulation().city(), day.timetable, day.run);
  std::size_t expected = 0;
  std::set<std::string> cancelled;
  for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
    if (day.run.journeys[i].cancelled) {
      cancelled.insert(day.timetable.journeys[i].ref);
    } else {
      expected += day.timetable.journeys[i].aimed_s.size();
    }
  }
  // Without a cancelled journey, the check on field 1 below would test nothing.
  ASSERT_FALSE(cancelled.empty());
  EXPECT_EQ(written, expected);
  std::istringstream in(out.str());
  std::size_t lines = 0, past_midnight = 0;
  // Field 6 holds nanoseconds; the LL literal makes the product long long, so it does not overflow
  // int.
  const long long next_midnight_ns = (day.timetable.midnight_s + 86400) * 1'000'000'000LL;
  for (std::string line; std::getline(in, line); ++lines) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
    ASSERT_EQ(f.size(), 8u) << line;
    EXPECT_EQ(f[0], day.timetable.date);
    EXPECT_EQ(cancelled.count(f[1]), 0u) << line;
    // Rows at or past the next midnight still carry the service date in field 0, as checked above.
    past_midnight += std::stoll(f[6]) >= next_midnight_ns ? 1 : 0;
  }
  EXPECT_EQ(lines, expected);
  EXPECT_GT(past_midnight, 20u);
}

}  // namespace
