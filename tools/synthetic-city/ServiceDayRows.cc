/*
 * Turns a simulated day's timetable into dated_call rows. Each planned journey gives one row per
 * aimed time, numbered from 1, whose stop is taken by index from the journey's line. Lines are
 * looked up with at(), which throws for a line number the city lacks.
 */
#include "tools/synthetic-city/ServiceDayRows.h"

#include <cmath>

namespace lumo::tools {

Timetable serviceDayRows(const serviceday::ServiceCity& city,
                         const serviceday::DayTimetable& timetable) {
  Timetable t;
  for (const serviceday::PlannedJourney& j : timetable.journeys) {
    const serviceday::ServiceLine& line = city.lines().at(static_cast<std::size_t>(j.line));
    for (std::size_t k = 0; k < j.aimed_s.size(); ++k) {
      auto& row = t.calls.emplace_back();
      row.datedVehicleJourneyRef = j.ref;
      row.date = timetable.date;
      row.journeyPatternRef = line.journey_pattern_ref;
      row.stopSeq = static_cast<FLQ::int32>(k + 1);
      row.stopRef = line.stop_refs[k];
      // Aimed times are whole minutes.
      const auto whole = static_cast<FLQ::int64>(std::llround(j.aimed_s[k]));
      row.aimedArrivalTime = FLQ::timestamp(whole, 0);
      row.aimedDepartureTime = row.aimedArrivalTime;
    }
    ++t.journeys;
  }
  return t;
}

}  // namespace lumo::tools
