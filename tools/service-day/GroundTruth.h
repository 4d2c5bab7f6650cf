// The ground-truth file of a simulation: the true passing time of every journey at every stop.
//
// CSV, header line
//   date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure
// then one line per journey and stop passed (none for a cancelled journey), in timetable order:
// the service date (YYYY-MM-DD), the journey, the vehicle ("BUS..."), the stop's place (1, 2, ...)
// and reference as in dated_call, and three times in nanoseconds since 1970-01-01 UTC: the aimed
// arrival, the true arrival and the true departure (arrival plus dwell). Writers only; the caller
// owns the stream.
#pragma once

#include <ostream>

#include "tools/service-day/DayRun.h"
#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/ServiceCity.h"

namespace lumo::serviceday {

void writeGroundTruthHeader(std::ostream& out);
// Returns the number of lines written.
std::size_t writeGroundTruth(std::ostream& out, const ServiceCity& city,
                             const DayTimetable& timetable, const DayRun& run);

}  // namespace lumo::serviceday
