// The planned day: departures both ways at a headway that follows the time of day, a short turn in
// the peaks and a branch all day on every second departure, whole-minute aimed times from a running
// time planned per time band, trips past midnight, blocks a vehicle can drive, and the timetable's
// time at any offset.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/TravelProfile.h"

namespace {

using namespace lumo::serviceday;

const ServiceCity& city() {
  static const ServiceCity c(kCityLines, 1);
  return c;
}

const DayTimetable& day() {
  static const DayTimetable d = planDay(city(), ServiceDayOptions{}, "2026-12-14");
  return d;
}

const ServiceLine& patternOf(const PlannedJourney& j) {
  return city().lines()[static_cast<std::size_t>(j.line)];
}

TEST(DayTimetable, HeadwaysFollowTheTimeOfDay) {
  struct Case {
    double at_h;
    int expected_s;
  };
  const Case cases[] = {{6, 900},  {7, 600},     {8.99, 600}, {9, 900},   {15.99, 900},
                        {16, 600}, {18.49, 600}, {18.5, 900}, {20, 2280}, {24.1, 2280}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.at_h);
    EXPECT_EQ(headwayAt(900, static_cast<int>(std::lround(c.at_h * 3600))), c.expected_s);
  }
  EXPECT_EQ(headwayAt(60, 8 * 3600), 60);  // never under a minute
}

TEST(DayTimetable, DeparturesBothWaysOnTheHeadwayAndAimedTimesAreWholeMinutes) {
  const ServiceDayOptions o;                                       // 06:00-24:30, 15 min off-peak
  std::map<std::pair<int, bool>, std::vector<double>> departures;  // (line, outbound)
  std::set<std::string> refs;
  for (const PlannedJourney& j : day().journeys) {
    const ServiceLine& p = patternOf(j);
    departures[{p.line, p.outbound}].push_back(j.aimed_s.front() - day().midnight_s);
    refs.insert(j.ref);
    ASSERT_EQ(j.aimed_s.size(), p.stop_refs.size());
    for (std::size_t k = 0; k < j.aimed_s.size(); ++k) {
      EXPECT_EQ(std::fmod(j.aimed_s[k], 60), 0) << j.ref;
      if (k > 0) {
        EXPECT_GT(j.aimed_s[k], j.aimed_s[k - 1]) << j.ref;
      }
    }
  }
  EXPECT_EQ(refs.size(), day().journeys.size());
  ASSERT_EQ(departures.size(), 2u * kCityLines);
  for (auto& [key, times] : departures) {
    SCOPED_TRACE(std::to_string(key.first) + (key.second ? " out" : " in"));
    std::sort(times.begin(), times.end());
    // Lines staggered by a fraction of the headway, the way back by half a headway more.
    EXPECT_EQ(times.front(),
              o.service_start_s + 60 * (15 * key.first / kCityLines) + (key.second ? 0 : 420));
    EXPECT_LE(times.back(), o.service_end_s);
    EXPECT_GT(times.back() + headwayAt(o.headway_s, static_cast<int>(times.back())),
              o.service_end_s);
    for (std::size_t k = 1; k < times.size(); ++k) {
      EXPECT_EQ(times[k] - times[k - 1], headwayAt(o.headway_s, static_cast<int>(times[k - 1])));
    }
  }
}

TEST(DayTimetable, AShortTurnRunsInThePeaksAndABranchAllDayEverySecondDeparture) {
  struct Count {
    int main = 0, variant = 0;
  };
  std::map<std::string, Count> by;  // "<line> <peak|off-peak>"
  for (const PlannedJourney& j : day().journeys) {
    const ServiceLine& p = patternOf(j);
    const bool peak = inPeak(static_cast<int>(j.aimed_s.front() - day().midnight_s));
    Count& c = by[p.line_ref + (peak ? " peak" : " off-peak")];
    (p.variant ? c.variant : c.main) += 1;
  }
  struct Case {
    const char* key;
    bool variant_half;  // about half the departures, else none
  };
  const Case cases[] = {{"10 peak", true},     {"10 off-peak", false}, {"11 peak", true},
                        {"11 off-peak", true}, {"12 peak", false},     {"13 off-peak", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Count& n = by[c.key];
    ASSERT_GT(n.main, 5);
    if (c.variant_half) {
      EXPECT_LE(std::abs(n.main - n.variant), 4);
    } else {
      EXPECT_EQ(n.variant, 0);
    }
  }
}

TEST(DayTimetable, LateDeparturesRunPastMidnightOnTheirServiceDay) {
  std::size_t ending_after = 0, departing_after = 0;
  const double next_midnight = static_cast<double>(day().midnight_s + 86400);
  for (const PlannedJourney& j : day().journeys) {
    ending_after += j.aimed_s.back() > next_midnight ? 1 : 0;
    departing_after += j.aimed_s.front() >= next_midnight ? 1 : 0;
  }
  EXPECT_GT(ending_after, departing_after);
  EXPECT_GE(departing_after, static_cast<std::size_t>(kCityLines));  // 00:00-00:30
}

TEST(DayTimetable, RunningTimesArePlannedPerBandNotOnTheSmoothProfile) {
  std::map<double, double> running;  // departure (s of day) -> planned running time, one pattern
  for (const PlannedJourney& j : day().journeys) {
    if (j.line == 0)
      running[j.aimed_s.front() - day().midnight_s] = j.aimed_s.back() - j.aimed_s.front();
  }
  const auto at = [&](double h) { return running.lower_bound(h * 3600)->second; };
  // Within one band the plan is flat although the true profile moves...
  EXPECT_EQ(at(7.1), at(9.2));
  EXPECT_NE(congestion(7.1 * 3600), congestion(9.2 * 3600));
  // ...and across bands it follows the peaks.
  EXPECT_GT(at(7.5), at(12) + 180);
  EXPECT_GT(at(17), at(12) + 180);
  EXPECT_GT(at(17), at(20) + 180);
}

TEST(DayTimetable, AVehicleStartsWhereItsLastJourneyEndedAfterItsLayover) {
  std::map<int, const PlannedJourney*> last;
  for (const PlannedJourney& j : day().journeys) {
    auto it = last.find(j.vehicle);
    if (it != last.end()) {
      EXPECT_GE(j.aimed_s.front(), it->second->aimed_s.back() + 300) << j.ref;
      EXPECT_EQ(j.vehicle_journey, it->second->vehicle_journey + 1);
      EXPECT_EQ(patternOf(j).line, patternOf(*it->second).line);
      EXPECT_EQ(patternOf(j).start_terminal, patternOf(*it->second).end_terminal) << j.ref;
    } else {
      EXPECT_EQ(j.vehicle_journey, 1);
    }
    EXPECT_EQ(j.ref, patternOf(j).line_ref + "-" + std::to_string(j.vehicle) + "-" +
                         std::to_string(j.vehicle_journey));
    last[j.vehicle] = &j;
  }
  EXPECT_LT(last.size(), day().journeys.size() / 8);  // vehicles drive many journeys each
}

TEST(DayTimetable, ScheduledTimeIsInterpolatedBetweenTheStopsAround) {
  ServiceLine line;
  line.stop_offsets_m = {0, 400, 1000};
  PlannedJourney j;
  j.aimed_s = {1000, 1060, 1180};
  struct Case {
    double offset_m, expected_s;
  };
  const Case cases[] = {{-5, 1000},  {0, 1000},    {200, 1030}, {400, 1060},
                        {700, 1120}, {1000, 1180}, {1300, 1180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset_m);
    EXPECT_DOUBLE_EQ(scheduledTimeAt(line, j, c.offset_m), c.expected_s);
  }
}

}  // namespace
