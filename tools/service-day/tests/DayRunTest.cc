// The true run: deterministic for a seed, slower in the peaks, different from day to day and from
// journey to journey, late starts carried by the vehicle, stop times in order.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tools/service-day/ServiceSimulation.h"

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

double runningTime(const TrueJourney& j) { return j.arrival_s.back() - j.departure_s.front(); }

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
        const double h =
            (day.timetable.journeys[i].aimed_s.front() - day.timetable.midnight_s) / 3600;
        if (h >= from_h && h < to_h) times.push_back(runningTime(day.run.journeys[i]));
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
      by_ref[day.timetable.journeys[i].ref].push_back(runningTime(day.run.journeys[i]));
    }
  }
  std::vector<double> spreads;
  for (const auto& [ref, times] : by_ref) {
    if (times.size() == 5) spreads.push_back(relativeSpread(times));
  }
  ASSERT_GT(spreads.size(), 100u);
  EXPECT_GT(mean(spreads), 0.04);
  // Whole days differ: the spread of the days' mean running times is far beyond what the
  // journeys' own variation leaves in a mean over some 280 journeys (about 0.5 %).
  std::vector<double> day_means;
  for (const SimulatedDay& day : simulation().days()) {
    std::vector<double> times;
    for (const TrueJourney& j : day.run.journeys) times.push_back(runningTime(j));
    day_means.push_back(mean(times));
  }
  EXPECT_GT(relativeSpread(day_means), 0.02);
  // Journeys of one line in the flat midday of one day.
  const SimulatedDay& day = simulation().days()[0];
  std::vector<double> midday;
  for (std::size_t i = 0; i < day.run.journeys.size(); ++i) {
    const PlannedJourney& p = day.timetable.journeys[i];
    const double h = (p.aimed_s.front() - day.timetable.midnight_s) / 3600;
    if (p.line == 0 && h >= 11 && h < 14) midday.push_back(runningTime(day.run.journeys[i]));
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

}  // namespace
