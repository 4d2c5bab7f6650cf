/*
 * Simulates the true times of a service day. runDay draws the day-level factors and the incident
 * once, then walks the timetable in order, applying cancellation, start lateness, the vehicle's
 * turnaround, link running times with dwells, and an optional off-route episode. back_at holds
 * only journeys already processed, so turnaround applies to a vehicle's earlier journeys in
 * timetable order. TrueJourney's methods then interpolate the resulting times when reports are
 * built.
 */
#include "tools/service-day/DayRun.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/service-day/KeyedRandom.h"
#include "tools/service-day/TravelProfile.h"

namespace lumo::serviceday {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTurnS = 240;
// Purposes of the draws of one journey, so that no two draws share a key.
enum Draw : std::uint64_t {
  kDayFactor = 10,
  kMorning,
  kEvening,
  kJourneyFactor,
  kLate,
  kVeryLate,
  kVeryLateBy,
  kLinkNoise,
  kDwell,
  kOffRoute,
  kOffRouteAt,
  kOffRouteFor,
  kOffRoutePeak,
  kOffRouteSide,
  kCancelled,
  kStreet,
  kIncidentAt
};
constexpr double kStreetKnotS = 1200;

// The street factor of `stop_link` at `t` (seconds since the epoch).
double streetFactor(const KeyedRandom& random, std::uint64_t day, std::int64_t stop_link,
                    double t) {
  // Knots are absolute 20-min slots of epoch time, so every bus on the link that day sees the same
  // curve. Example: t = 1500 s gives knot 1 and f = 0.25, so the log factor is 0.12·(0.75·z(1) +
  // 0.25·z(2)).
  const double knot = std::floor(t / kStreetKnotS);
  const double f = t / kStreetKnotS - knot;
  const auto z = [&](double k) {
    return random.normal(kStreet, day, static_cast<std::uint64_t>(stop_link),
                         static_cast<std::uint64_t>(k));
  };
  return std::exp(0.12 * ((1 - f) * z(knot) + f * z(knot + 1)));
}

// The stop link served by the most patterns (the middle one of those, in the order the patterns
// first run them).
std::int64_t busiestStopLink(const ServiceCity& city) {
  std::map<std::int64_t, int> served;
  std::vector<std::int64_t> order;
  for (const ServiceLine& p : city.lines()) {
    for (std::int64_t link : p.stop_links) {
      if (served[link]++ == 0) order.push_back(link);
    }
  }
  int most = 0;
  for (const auto& [link, n] : served) most = std::max(most, n);
  std::vector<std::int64_t> busiest;
  for (std::int64_t link : order) {
    if (served[link] == most) busiest.push_back(link);
  }
  // Among ties it takes the middle in first-run order, the upper middle for an even count: with 4
  // ties, index 2.
  return busiest[busiest.size() / 2];
}

}  // namespace

double Incident::delayAt(std::int64_t link, double t) const {
  if (link != stop_link || t < start_s || t >= start_s + duration_s) return 0;
  // Falls from 900 s at the start to 300 s at the end; 10 min into a 20-min incident gives 900 −
  // 300 = 600 s.
  return 900 - 600 * (t - start_s) / duration_s;
}

double TrueJourney::offsetAt(const ServiceLine& line, double t) const {
  const auto& s = line.stop_offsets_m;
  // Before departure from the first stop it returns the first stop. While dwelling at stop k it
  // returns s[k]; between departure from k and arrival at k + 1 it moves linearly. For example,
  // halfway between stops at 0 m and 400 m it returns 200 m.
  if (t <= departure_s.front()) return s.front();
  for (std::size_t k = 0; k + 1 < s.size(); ++k) {
    if (t <= departure_s[k]) return s[k];
    if (t < arrival_s[k + 1]) {
      const double f = (t - departure_s[k]) / (arrival_s[k + 1] - departure_s[k]);
      return s[k] + f * (s[k + 1] - s[k]);
    }
  }
  return s.back();
}

bool TrueJourney::atStop(double t) const {
  for (std::size_t k = 0; k < arrival_s.size(); ++k) {
    if (t >= arrival_s[k] && t <= departure_s[k]) return true;
  }
  return false;
}

double TrueJourney::lateralAt(double t) const {
  // Zero at and outside the episode's ends, with the peak at its midpoint.
  if (!off_route || t <= off_route->start_s || t >= off_route->start_s + off_route->duration_s) {
    return 0;
  }
  const double u = (t - off_route->start_s) / off_route->duration_s;
  return off_route->side * off_route->peak_m * std::sin(kPi * u);
}

DayRun runDay(const ServiceCity& city, const DayTimetable& timetable, std::uint64_t seed) {
  const KeyedRandom random(seed);
  const std::uint64_t day = static_cast<std::uint64_t>(timetable.midnight_s / 86400);
  DayRun run;
  run.day_factor = std::exp(0.08 * random.normal(kDayFactor, day, 0, 0));
  run.morning = std::exp(0.2 * random.normal(kMorning, day, 0, 0));
  run.evening = std::exp(0.2 * random.normal(kEvening, day, 0, 0));
  run.incident.stop_link = busiestStopLink(city);
  run.incident.start_s = static_cast<double>(timetable.midnight_s) +
                         60 * std::floor(random.uniform({kIncidentAt, day}, 7.5 * 60, 18 * 60));
  run.journeys.resize(timetable.journeys.size());
  std::map<int, double> back_at;  // vehicle -> true arrival of its previous journey
  for (std::size_t i = 0; i < timetable.journeys.size(); ++i) {
    const PlannedJourney& plan = timetable.journeys[i];
    const ServiceLine& line = city.lines().at(static_cast<std::size_t>(plan.line));
    const double aimed = plan.aimed_s.front();
    const std::uint64_t j = journeyKey(timetable, plan);
    // A cancelled journey keeps empty time vectors; callers check `cancelled` before using front()
    // or back().
    if (random.uniform({kCancelled, day, j}) < 1.0 / 50) {
      run.journeys[i].cancelled = true;
      continue;
    }
    const double journey_factor = std::exp(0.06 * random.normal(kJourneyFactor, day, j, 0));
    double late = std::max(0.0, 20 + 40 * random.normal(kLate, day, j, 0));
    if (random.uniform({kVeryLate, day, j}) < 1.0 / 12) {
      late += random.uniform({kVeryLateBy, day, j}, 120, 420);
    }
    double t = aimed + late;
    // Never before 240 s after the vehicle's previous true arrival.
    if (auto it = back_at.find(plan.vehicle); it != back_at.end())
      t = std::max(t, it->second + kTurnS);

    TrueJourney& run_j = run.journeys[i];
    run_j.arrival_s.push_back(t);
    run_j.departure_s.push_back(t);
    const std::size_t links = line.base_link_s.size();
    for (std::size_t k = 0; k < links; ++k) {
      const double noise = std::exp(0.05 * random.normal(kLinkNoise, day, j, k));
      // Time of day at link entry. The peak scales apply here, while the dwell below calls the
      // one-argument congestion.
      const double tod = t - static_cast<double>(timetable.midnight_s);
      // The incident delay is added once and is not scaled by the factors.
      t += line.base_link_s[k] * congestion(tod, run.morning, run.evening) *
               streetFactor(random, day, line.stop_links[k], t) * run.day_factor * journey_factor *
               noise +
           run.incident.delayAt(line.stop_links[k], t);
      run_j.arrival_s.push_back(t);
      // No dwell after the last link, so the last departure equals the last arrival.
      if (k + 1 < links) {
        const double u = random.uniform({kDwell, day, j, k});
        const double mean = 8 * congestion(t - static_cast<double>(timetable.midnight_s));
        // 6 − mean·ln(1 − u) is 6 s plus an exponential with that mean, capped at 120 s. For
        // example, mean 8 and u = 0.5 give about 11.5 s.
        t += std::min(120.0, 6 - mean * std::log(1 - u));
      }
      run_j.departure_s.push_back(t);
    }
    back_at[plan.vehicle] = t;

    if (random.uniform({kOffRoute, day, j}) < 1.0 / 25) {
      const double start = run_j.departure_s.front();
      const double span = run_j.arrival_s.back() - start;
      OffRoute o;
      o.start_s = start + span * random.uniform({kOffRouteAt, day, j}, 0.2, 0.6);
      // Back on the line before the journey ends, however short it is.
      o.duration_s = std::min(0.35 * span, random.uniform({kOffRouteFor, day, j}, 120, 300));
      o.peak_m = random.uniform({kOffRoutePeak, day, j}, 200, 400);
      o.side = random.uniform({kOffRouteSide, day, j}) < 0.5 ? -1 : 1;
      run_j.off_route = o;
    }
  }
  return run;
}

}  // namespace lumo::serviceday
