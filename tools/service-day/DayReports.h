// What the vehicles of a service day report, as their on-board computers would (nothing for a
// cancelled journey): a position every 10 to 30 s (uniform) from a journey's departure at its first
// stop until the first report at or after its arrival at the last stop (which stands at that stop),
// none between journeys. A position is the true point on the line at the true offset, moved off the
// line during an off-route episode, plus GPS noise (normal, 10/√2 m per axis: 10 m RMS). Each
// report carries the schedule deviation the bus reports: the report's time minus the timetable's
// time at the true offset (scheduledTimeAt), positive when late. Draws keyed by (seed, date,
// journey, report). Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/service-day/DayRun.h"
#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/ServiceCity.h"

namespace lumo::serviceday {

struct VehicleReport {
  double time_s = 0;        // seconds since the epoch, whole milliseconds
  std::size_t journey = 0;  // index into the day's timetable (and run)
  double offset_m = 0;      // true offset along the line
  Position position;        // as reported (noise and any detour included)
  double delay_s = 0;       // schedule deviation
  bool at_stop = false;
};

// The day's reports, ordered by time (then journey).
std::vector<VehicleReport> dayReports(const ServiceCity& city, const DayTimetable& timetable,
                                      const DayRun& run, std::uint64_t seed);

}  // namespace lumo::serviceday
