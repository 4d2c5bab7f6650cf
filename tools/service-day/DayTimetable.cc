#include "tools/service-day/DayTimetable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/service-day/TravelProfile.h"

namespace lumo::serviceday {
namespace {

constexpr double kPlannedDwellS = 20;
constexpr double kTurnaroundS = 600;

}  // namespace

std::string vehicleName(int vehicle) {
  char text[24];
  std::snprintf(text, sizeof text, "BUS%03d", vehicle);
  return text;
}

DayTimetable planDay(const ServiceCity& city, const ServiceDayOptions& options,
                     const std::string& date) {
  DayTimetable day;
  day.date = date;
  day.midnight_s = midnightUtc(date);
  const int line_count = static_cast<int>(city.lines().size());
  for (const ServiceLine& line : city.lines()) {
    const int stagger_min = options.headway_s / 60 * line.index / line_count;
    std::vector<double> free_at;  // per vehicle of the line, aimed time it can start again
    std::vector<int> journeys_of;
    for (int departure = options.service_start_s + 60 * stagger_min;
         departure <= options.service_end_s; departure += options.headway_s) {
      PlannedJourney j;
      j.line = line.index;
      const double band = plannedCongestion(departure);
      double planned = 0;
      const double start = static_cast<double>(day.midnight_s + departure);
      j.aimed_s.push_back(start);
      for (std::size_t k = 0; k < line.base_link_s.size(); ++k) {
        planned += line.base_link_s[k] * band + (k > 0 ? kPlannedDwellS : 0);
        const double aimed = start + 60 * std::round(planned / 60);
        j.aimed_s.push_back(std::max(aimed, j.aimed_s.back() + 60));
      }
      std::size_t v = 0;
      for (std::size_t c = 1; c < free_at.size(); ++c) {
        if (free_at[c] < free_at[v]) v = c;
      }
      if (free_at.empty() || free_at[v] > start) {
        v = free_at.size();
        free_at.push_back(0);
        journeys_of.push_back(0);
      }
      free_at[v] = j.aimed_s.back() + kTurnaroundS;
      j.vehicle = 100 * line.index + static_cast<int>(v);
      j.vehicle_journey = ++journeys_of[v];
      j.ref =
          line.line_ref + "-" + std::to_string(j.vehicle) + "-" + std::to_string(j.vehicle_journey);
      day.journeys.push_back(std::move(j));
    }
  }
  return day;
}

double scheduledTimeAt(const ServiceLine& line, const PlannedJourney& journey, double offset_m) {
  const auto& s = line.stop_offsets_m;
  const auto& a = journey.aimed_s;
  if (offset_m <= s.front()) return a.front();
  if (offset_m >= s.back()) return a.back();
  const std::size_t k =
      static_cast<std::size_t>(std::upper_bound(s.begin(), s.end(), offset_m) - s.begin()) - 1;
  const double f = (offset_m - s[k]) / (s[k + 1] - s[k]);
  return a[k] + f * (a[k + 1] - a[k]);
}

}  // namespace lumo::serviceday
