// The planned day: departures on the headway grid, whole-minute aimed times from a running time
// planned per time band, blocks a vehicle can drive, and the timetable's time at any offset.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/TravelProfile.h"

namespace {

using namespace lumo::serviceday;

TEST(DayTimetable, DeparturesFollowTheHeadwayAndAimedTimesAreWholeMinutes) {
  const ServiceCity city(4, 1);
  ServiceDayOptions o;  // 06:00-20:00 every 12 min
  const DayTimetable day = planDay(city, o, "2026-12-14");
  std::map<int, std::vector<double>> departures;
  std::set<std::string> refs;
  for (const PlannedJourney& j : day.journeys) {
    departures[j.line].push_back(j.aimed_s.front() - day.midnight_s);
    refs.insert(j.ref);
    ASSERT_EQ(j.aimed_s.size(), 10u);
    for (std::size_t k = 0; k < j.aimed_s.size(); ++k) {
      EXPECT_EQ(std::fmod(j.aimed_s[k], 60), 0) << j.ref;
      if (k > 0) {
        EXPECT_GT(j.aimed_s[k], j.aimed_s[k - 1]) << j.ref;
      }
    }
  }
  EXPECT_EQ(refs.size(), day.journeys.size());
  ASSERT_EQ(departures.size(), 4u);
  for (const auto& [line, times] : departures) {
    SCOPED_TRACE(line);
    EXPECT_EQ(times.front(), 6 * 3600 + 180 * line);  // lines staggered by a quarter headway
    EXPECT_LE(times.back(), 20 * 3600);
    EXPECT_GT(times.back() + 720, 20 * 3600);
    for (std::size_t k = 1; k < times.size(); ++k) EXPECT_EQ(times[k] - times[k - 1], 720);
  }
}

TEST(DayTimetable, RunningTimesArePlannedPerBandNotOnTheSmoothProfile) {
  const ServiceCity city(1, 1);
  ServiceDayOptions o;
  o.lines = 1;
  o.service_start_s = 5 * 3600;
  o.service_end_s = 21 * 3600;
  o.headway_s = 600;
  const DayTimetable day = planDay(city, o, "2026-12-14");
  std::map<double, double> running;  // departure (s of day) -> planned running time
  for (const PlannedJourney& j : day.journeys) {
    running[j.aimed_s.front() - day.midnight_s] = j.aimed_s.back() - j.aimed_s.front();
  }
  // Within one band the plan is flat although the true profile moves...
  EXPECT_EQ(running.at(7 * 3600), running.at(9 * 3600 + 1200));
  EXPECT_NE(congestion(7 * 3600), congestion(9 * 3600 + 1200));
  // ...and across bands it follows the peaks.
  EXPECT_GT(running.at(7.5 * 3600), running.at(12 * 3600) + 180);
  EXPECT_GT(running.at(17 * 3600), running.at(12 * 3600) + 180);
  EXPECT_GT(running.at(17 * 3600), running.at(20 * 3600) + 180);
}

TEST(DayTimetable, AVehicleIsBackAtTheStartBeforeItsNextJourney) {
  const ServiceCity city(4, 1);
  const DayTimetable day = planDay(city, ServiceDayOptions{}, "2026-12-14");
  std::map<int, const PlannedJourney*> last;
  for (const PlannedJourney& j : day.journeys) {
    auto it = last.find(j.vehicle);
    if (it != last.end()) {
      EXPECT_GE(j.aimed_s.front(), it->second->aimed_s.back() + 600) << j.ref;
      EXPECT_EQ(j.vehicle_journey, it->second->vehicle_journey + 1);
      EXPECT_EQ(j.line, it->second->line);
    } else {
      EXPECT_EQ(j.vehicle_journey, 1);
    }
    EXPECT_EQ(j.ref, std::to_string(10 + j.line) + "-" + std::to_string(j.vehicle) + "-" +
                         std::to_string(j.vehicle_journey));
    last[j.vehicle] = &j;
  }
  EXPECT_LT(last.size(), day.journeys.size() / 5);  // vehicles drive many journeys each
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
