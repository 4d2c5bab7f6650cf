/*
 * Writes the ground-truth CSV. Timetable and run journeys are paired by position, cancelled
 * journeys are skipped, and every stop of each remaining journey gives one row of aimed, true
 * arrival and true departure times in nanoseconds.
 */
#include "tools/service-day/GroundTruth.h"

#include <cmath>

namespace lumo::serviceday {
namespace {

// Rounds to whole milliseconds before scaling, so every value is a multiple of 1e6. For example,
// 1.2345678 s becomes 1235 ms, which is 1235000000.
long long nanos(double unix_s) { return std::llround(unix_s * 1e3) * 1'000'000LL; }

}  // namespace

void writeGroundTruthHeader(std::ostream& out) {
  out << "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure\n";
}

std::size_t writeGroundTruth(std::ostream& out, const ServiceCity& city,
                             const DayTimetable& timetable, const DayRun& run) {
  std::size_t lines = 0;
  for (std::size_t i = 0; i < timetable.journeys.size(); ++i) {
    const PlannedJourney& plan = timetable.journeys[i];
    // run.journeys must line up index for index with timetable.journeys.
    const TrueJourney& truth = run.journeys[i];
    if (truth.cancelled) continue;
    const ServiceLine& line = city.lines().at(static_cast<std::size_t>(plan.line));
    // lines counts rows written and grows with k, so skipped journeys add nothing.
    for (std::size_t k = 0; k < plan.aimed_s.size(); ++k, ++lines) {
      out << timetable.date << ',' << plan.ref << ',' << vehicleName(plan.vehicle) << ',' << k + 1
          << ',' << line.stop_refs[k] << ',' << nanos(plan.aimed_s[k]) << ','
          << nanos(truth.arrival_s[k]) << ',' << nanos(truth.departure_s[k]) << '\n';
    }
  }
  return lines;
}

}  // namespace lumo::serviceday
