/*
 * Builds one service day's timetable and answers lookups on it. For each line and direction,
 * planDay picks the main pattern and any variant, then steps departures by headwayAt from a
 * staggered start and turns each one into aimed stop times with planJourney. It then sorts both
 * directions of the line by departure and hands the journeys to vehicles greedily by terminal and
 * free time. The vehicle number, the per-vehicle count and the ref are all filled in during that
 * same pass. scheduledTimeAt, journeyKey and vehicleName read the finished journeys.
 */
#include "tools/service-day/DayTimetable.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/service-day/TravelProfile.h"

namespace lumo::serviceday {
namespace {

constexpr double kPlannedDwellS = 20;
constexpr double kLayoverS = 300;

// The congestion band is read once, at the departure, so every link of the journey uses the same
// factor.
PlannedJourney planJourney(const ServiceLine& line, double start) {
  PlannedJourney j;
  j.line = line.index;
  const double band = plannedCongestion(start);
  double planned = 0;
  j.aimed_s.push_back(start);
  for (std::size_t k = 0; k < line.base_link_s.size(); ++k) {
    // Dwell is added only before links after the first, so it counts at intermediate stops and
    // never at the terminals.
    planned += line.base_link_s[k] * band + (k > 0 ? kPlannedDwellS : 0);
    // Rounding the running sum instead of each link keeps rounding errors from piling up. With
    // band 1, links of 100 s and 130 s give sums 100 and 250 and aimed times start+120 and
    // start+240.
    const double aimed = start + 60 * std::round(planned / 60);
    // Keeps aimed times at least one minute apart even when two sums round to the same minute.
    j.aimed_s.push_back(std::max(aimed, j.aimed_s.back() + 60));
  }
  return j;
}

// The pattern of departure `n` (from 0) of a direction at `seconds_of_day`.
const ServiceLine* patternOf(const ServiceLine* main, const ServiceLine* variant, int n,
                             int seconds_of_day) {
  // Even departures, and every departure of a direction without a variant, run the main pattern.
  // Odd ones run a branch at any time, but a short turn only in the peaks.
  if (variant == nullptr || n % 2 == 0) return main;
  return !variant->short_turn || inPeak(seconds_of_day) ? variant : main;
}

}  // namespace

// Taking the time modulo a day makes departures past 24:00 fall into the peaks by clock time. Both
// windows exclude their end.
bool inPeak(int seconds_of_day) {
  const int t = seconds_of_day % 86400;
  return (t >= 7 * 3600 && t < 9 * 3600) || (t >= 16 * 3600 && t < 18 * 3600 + 1800);
}

// The evening rule is checked last and without modulo, so times past 24:00 keep the evening
// headway. With base 900, a peak gives 600 and the evening gives 2250, which rounds to 38 min
// (2280).
int headwayAt(int base_s, int seconds_of_day) {
  double h = base_s;
  if (inPeak(seconds_of_day)) h = base_s * 2.0 / 3;
  if (seconds_of_day >= 20 * 3600) h = base_s * 2.5;
  return std::max(60, 60 * static_cast<int>(std::lround(h / 60)));
}

// Minutes since midnight stay below 1800 even at 29:59, so multiplying the pattern index by 10000
// keeps keys of different patterns apart.
std::uint64_t journeyKey(const DayTimetable& timetable, const PlannedJourney& journey) {
  return static_cast<std::uint64_t>(journey.line) * 10000 +
         static_cast<std::uint64_t>((journey.aimed_s.front() - timetable.midnight_s) / 60);
}

// %03d pads to three digits, so 7 gives BUS007 and 1203 gives BUS1203.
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
  int line_count = 0;
  // line_count is the highest line number plus one.
  for (const ServiceLine& p : city.lines()) line_count = std::max(line_count, p.line + 1);
  for (int l = 0; l < line_count; ++l) {
    std::vector<PlannedJourney> journeys;
    for (bool outbound : {true, false}) {
      const ServiceLine* main = nullptr;
      const ServiceLine* variant = nullptr;
      for (const ServiceLine& p : city.lines()) {
        // The last non-variant pattern of this line and direction becomes main, and the last
        // variant becomes variant.
        if (p.line == l && p.outbound == outbound) (p.variant ? variant : main) = &p;
      }
      const int stagger_s = 60 * (options.headway_s / 60 * l / line_count) +
                            (outbound ? 0 : 60 * (options.headway_s / 120));
      int n = 0;
      // Each step uses the headway at the current departure, so spacing changes as the loop
      // crosses peak and evening edges. n counts this direction's departures for the alternation.
      for (int departure = options.service_start_s + stagger_s; departure <= options.service_end_s;
           departure += headwayAt(options.headway_s, departure), ++n) {
        journeys.push_back(planJourney(*patternOf(main, variant, n, departure),
                                       static_cast<double>(day.midnight_s + departure)));
      }
    }
    // A stable sort keeps outbound before inbound at equal starts, so vehicle assignment does not
    // vary between runs.
    std::stable_sort(journeys.begin(), journeys.end(),
                     [](const PlannedJourney& a, const PlannedJourney& b) {
                       return a.aimed_s.front() < b.aimed_s.front();
                     });
    // at is the terminal where the vehicle's last journey ended, and free_at is when it may leave
    // again.
    struct Vehicle {
      std::string at;  // terminal
      double free_at = 0;
      int journeys = 0;
    };
    std::vector<Vehicle> vehicles;
    for (PlannedJourney& j : journeys) {
      const ServiceLine& p = city.lines()[static_cast<std::size_t>(j.line)];
      const double start = j.aimed_s.front();
      // v stays at vehicles.size() when no vehicle is free at this terminal. Among free ones, the
      // smallest free_at wins, and ties go to the lowest index.
      std::size_t v = vehicles.size();
      for (std::size_t c = 0; c < vehicles.size(); ++c) {
        if (vehicles[c].at != p.start_terminal || vehicles[c].free_at > start) continue;
        if (v == vehicles.size() || vehicles[c].free_at < vehicles[v].free_at) v = c;
      }
      // A new vehicle's empty terminal and zero free time are overwritten on the next lines.
      if (v == vehicles.size()) vehicles.emplace_back();
      vehicles[v].at = p.end_terminal;
      vehicles[v].free_at = j.aimed_s.back() + kLayoverS;
      j.vehicle = 100 * l + static_cast<int>(v);
      j.vehicle_journey = ++vehicles[v].journeys;
      j.ref =
          p.line_ref + "-" + std::to_string(j.vehicle) + "-" + std::to_string(j.vehicle_journey);
      // Journeys are appended one line at a time, so day.journeys is grouped by line and ordered
      // by departure within each line.
      day.journeys.push_back(std::move(j));
    }
  }
  return day;
}

// Before the first stop it returns the first aimed time, and past the last stop the last one.
// Otherwise upper_bound finds the first stop beyond the offset and k is the stop before it.
// Example: stops at 0, 400 and 1000 m aimed at 0, 120 and 300 s, offset 700 gives k=1 and f=0.5,
// so the result is 210.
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
