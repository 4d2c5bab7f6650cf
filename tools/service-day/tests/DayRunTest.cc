// The true run: deterministic for a seed, slower in the peaks, different from day to day and from
// journey to journey, late starts carried by the vehicle, stop times in order, a few journeys
// cancelled, the traffic of a shared street shared by its lines, and an incident on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "tools/service-day/ServiceSimulation.h"
#include "tools/service-day/TravelProfile.h"

namespace {

using namespace lumo::serviceday;

ServiceDayOptions fiveDays() {
  ServiceDayOptions o;
  o.date = "2026-12-09";
  o.days = 5;
  return o;
}

const ServiceSimulation& simulation() {
  static const ServiceSimulation s(fiveDays());
  return s;
}

const ServiceLine& patternOf(const SimulatedDay& day, std::size_t i) {
  return simulation().city().lines()[static_cast<std::size_t>(day.timetable.journeys[i].line)];
}

// Running time over the pattern's base running time, so patterns of any length compare.
double runningTime(const SimulatedDay& day, std::size_t i) {
  const TrueJourney& j = day.run.journeys[i];
  double base = 0;
  for (double b : patternOf(day, i).base_link_s) base += b;
  return (j.arrival_s.back() - j.departure_s.front()) / base;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return sum / static_cast<double>(v.size());
}

double relativeSpread(const std::vector<double>& v) {
  const double m = mean(v);
  double sq = 0;
  for (double x : v) sq += (x - m) * (x - m);
  return std::sqrt(sq / static_cast<double>(v.size())) / m;
}

TEST(DayRun, TheSameSeedGivesTheSameDaysAndAnotherSeedOthers) {
  ServiceDayOptions o = fiveDays();
  o.days = 2;
  const ServiceSimulation again(o);
  o.seed = 2;
  const ServiceSimulation other(o);
  for (std::size_t d = 0; d < 2; ++d) {
    const SimulatedDay& a = simulation().days()[d];
    ASSERT_EQ(a.reports.size(), again.days()[d].reports.size());
    for (std::size_t i = 0; i < a.reports.size(); ++i) {
      EXPECT_EQ(a.reports[i].time_s, again.days()[d].reports[i].time_s);
      EXPECT_EQ(a.reports[i].position.latitude, again.days()[d].reports[i].position.latitude);
    }
    EXPECT_NE(a.run.journeys[0].arrival_s.back(), other.days()[d].run.journeys[0].arrival_s.back());
  }
}

TEST(DayRun, PeaksAreSlowerThanOffPeak) {
  struct Case {
    const char* name;
    double from_h, to_h;
    double min_ratio;  // mean running time over that of 10:30-13:30
  };
  const Case cases[] = {{"morning peak", 7.1, 7.9, 1.3},
                        {"evening peak", 16.5, 17.5, 1.3},
                        {"evening off-peak", 19.5, 20.0, 0.0}};
  auto meanBetween = [](double from_h, double to_h) {
    std::vector<double> times;
    for (const SimulatedDay& day : simulation().days()) {
      for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
        if (day.run.journeys[i].cancelled) continue;
        const double h =
            (day.timetable.journeys[i].aimed_s.front() - day.timetable.midnight_s) / 3600;
        if (h >= from_h && h < to_h) times.push_back(runningTime(day, i));
      }
    }
    return mean(times);
  };
  const double midday = meanBetween(10.5, 13.5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double ratio = meanBetween(c.from_h, c.to_h) / midday;
    EXPECT_GT(ratio, c.min_ratio);
    if (c.min_ratio == 0) {
      EXPECT_LT(std::abs(ratio - 1), 0.1);
    }
  }
}

TEST(DayRun, RunningTimesVaryFromDayToDayAndFromJourneyToJourney) {
  // One journey over the five days.
  std::map<std::string, std::vector<double>> by_ref;
  for (const SimulatedDay& day : simulation().days()) {
    for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
      if (!day.run.journeys[i].cancelled) {
        by_ref[day.timetable.journeys[i].ref].push_back(runningTime(day, i));
      }
    }
  }
  std::vector<double> spreads;
  for (const auto& [ref, times] : by_ref) {
    if (times.size() == 5) spreads.push_back(relativeSpread(times));
  }
  ASSERT_GT(spreads.size(), 100u);
  EXPECT_GT(mean(spreads), 0.04);
  // Whole days differ: the spread of the days' mean running times is far beyond what the
  // journeys' own variation leaves in a mean over some 560 journeys (under 0.5 %).
  std::vector<double> day_means;
  for (const SimulatedDay& day : simulation().days()) {
    std::vector<double> times;
    for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
      if (!day.run.journeys[i].cancelled) times.push_back(runningTime(day, i));
    }
    day_means.push_back(mean(times));
  }
  EXPECT_GT(relativeSpread(day_means), 0.02);
  // Journeys of one line in the flat midday of one day.
  const SimulatedDay& day = simulation().days()[0];
  std::vector<double> midday;
  for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
    const PlannedJourney& p = day.timetable.journeys[i];
    const double h = (p.aimed_s.front() - day.timetable.midnight_s) / 3600;
    if (p.line == 0 && h >= 11 && h < 14 && !day.run.journeys[i].cancelled) {
      midday.push_back(runningTime(day, i));
    }
  }
  ASSERT_GE(midday.size(), 10u);
  EXPECT_GT(relativeSpread(midday), 0.03);
}

TEST(DayRun, StopTimesRunInOrderAndVehiclesStartLateButNeverEarly) {
  std::size_t late_by_minutes = 0, journeys = 0;
  for (const SimulatedDay& day : simulation().days()) {
    std::map<int, double> back_at;
    for (std::size_t i = 0; i < day.run.journeys.size(); ++i, ++journeys) {
      const PlannedJourney& p = day.timetable.journeys[i];
      const TrueJourney& t = day.run.journeys[i];
      if (t.cancelled) {
        EXPECT_TRUE(t.arrival_s.empty());
        continue;
      }
      ASSERT_EQ(t.arrival_s.size(), p.aimed_s.size());
      EXPECT_GE(t.departure_s.front(), p.aimed_s.front());
      if (t.departure_s.front() > p.aimed_s.front() + 120) ++late_by_minutes;
      for (std::size_t k = 0; k < t.arrival_s.size(); ++k) {
        EXPECT_LE(t.arrival_s[k], t.departure_s[k]);
        if (k > 0) {
          EXPECT_LT(t.departure_s[k - 1], t.arrival_s[k]);
        }
      }
      if (back_at.count(p.vehicle)) {
        EXPECT_GE(t.departure_s.front(), back_at[p.vehicle] + 240);
      }
      back_at[p.vehicle] = t.arrival_s.back();
    }
  }
  // Late starts: some by minutes, most not.
  EXPECT_GT(late_by_minutes, journeys / 30);
  EXPECT_LT(late_by_minutes, journeys / 4);
}

TEST(DayRun, AFewJourneysAreCancelled) {
  std::size_t cancelled = 0, journeys = 0;
  for (const SimulatedDay& day : simulation().days()) {
    std::size_t today = 0;
    for (const TrueJourney& j : day.run.journeys) today += j.cancelled ? 1 : 0;
    EXPECT_GE(today, 2u) << day.timetable.date;
    cancelled += today;
    journeys += day.run.journeys.size();
  }
  EXPECT_LT(cancelled, journeys / 25);
}

// The passage of a journey over one stop link: when it entered it and how much slower it ran it
// than its base time, the day, the peaks and the journey itself explain (log).
struct Passage {
  double entered_s;
  std::size_t pattern;
  std::int64_t stop_link;
  double residual;  // log of the unexplained factor
  double run_s;
  double base_s;
};

std::vector<Passage> passages(const SimulatedDay& day) {
  std::vector<Passage> out;
  std::map<std::size_t, double> journey_mean;  // journey -> mean log factor over its links
  for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
    const TrueJourney& t = day.run.journeys[i];
    if (t.cancelled) continue;
    const ServiceLine& p = patternOf(day, i);
    const std::size_t first = out.size();
    double sum = 0;
    for (std::size_t k = 0; k + 1 < t.arrival_s.size(); ++k) {
      const double run = t.arrival_s[k + 1] - t.departure_s[k];
      const double tod = t.departure_s[k] - static_cast<double>(day.timetable.midnight_s);
      const double r = std::log(run / (p.base_link_s[k] * day.run.day_factor *
                                       congestion(tod, day.run.morning, day.run.evening)));
      out.push_back({t.departure_s[k], static_cast<std::size_t>(p.index), p.stop_links[k], r, run,
                     p.base_link_s[k]});
      if (day.run.incident.delayAt(p.stop_links[k], t.departure_s[k]) == 0) sum += r;
    }
    // Take out the journey's own factor (and its share of the street's), leaving the link's.
    const double m = sum / static_cast<double>(out.size() - first);
    for (std::size_t n = first; n < out.size(); ++n) out[n].residual -= m;
  }
  return out;
}

double correlation(const std::vector<std::pair<double, double>>& xy) {
  double mx = 0, my = 0;
  for (const auto& [x, y] : xy) mx += x, my += y;
  mx /= static_cast<double>(xy.size());
  my /= static_cast<double>(xy.size());
  double sxy = 0, sxx = 0, syy = 0;
  for (const auto& [x, y] : xy) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
    syy += (y - my) * (y - my);
  }
  return sxy / std::sqrt(sxx * syy);
}

TEST(DayRun, BusesOfDifferentPatternsOnOneStreetAreSlowedAlike) {
  // Pairs of passages by different patterns entering within 2 min of each other: on the same
  // stop link their slowdowns agree; on two different stop links they do not.
  std::vector<std::pair<double, double>> same, other;
  for (const SimulatedDay& day : simulation().days()) {
    std::vector<Passage> all = passages(day);
    std::erase_if(all, [&](const Passage& p) {
      return day.run.incident.delayAt(p.stop_link, p.entered_s) != 0;
    });
    std::sort(all.begin(), all.end(),
              [](const Passage& a, const Passage& b) { return a.entered_s < b.entered_s; });
    for (std::size_t a = 0; a < all.size(); ++a) {
      for (std::size_t b = a + 1; b < all.size() && all[b].entered_s - all[a].entered_s < 120;
           ++b) {
        if (all[a].pattern == all[b].pattern) continue;
        (all[a].stop_link == all[b].stop_link ? same : other)
            .push_back({all[a].residual, all[b].residual});
      }
    }
  }
  ASSERT_GT(same.size(), 200u);
  EXPECT_GT(correlation(same), 0.5);
  EXPECT_LT(std::abs(correlation(other)), 0.15);
}

TEST(DayRun, AnIncidentHoldsEveryBusOnItsSharedStreetFor20Minutes) {
  std::map<std::size_t, int> held_patterns;
  for (const SimulatedDay& day : simulation().days()) {
    SCOPED_TRACE(day.timetable.date);
    const Incident& incident = day.run.incident;
    const double h = (incident.start_s - static_cast<double>(day.timetable.midnight_s)) / 3600;
    EXPECT_GE(h, 7.5);
    EXPECT_LT(h, 18);
    EXPECT_EQ(incident.duration_s, 1200);
    std::size_t held = 0;
    for (const Passage& p : passages(day)) {
      if (p.stop_link != incident.stop_link) continue;
      const bool during = p.entered_s >= incident.start_s && p.entered_s < incident.start_s + 1200;
      if (during) {
        ++held;
        ++held_patterns[p.pattern];
        EXPECT_GE(p.run_s, 300 + 0.5 * p.base_s);
        EXPECT_LE(p.run_s, 900 + 3 * p.base_s);
      } else {
        EXPECT_LT(p.run_s, 3 * p.base_s);
      }
    }
    EXPECT_GE(held, 2u);
  }
  // The street is the corridor: buses of several patterns are held.
  EXPECT_GE(held_patterns.size(), 4u);
}

}  // namespace
