// The dated_call rows of a simulated service day (tools/service-day): one row per journey and
// stop, journeys named as siri-feed play names them, the aimed arrival and departure of each call
// the timetable's aimed time (nanoseconds since the epoch), stopCount left to the query.
#pragma once

#include "tools/service-day/DayTimetable.h"
#include "tools/service-day/ServiceCity.h"
#include "tools/synthetic-city/TimetableRows.h"

namespace lumo::tools {

Timetable serviceDayRows(const serviceday::ServiceCity& city,
                         const serviceday::DayTimetable& timetable);

}  // namespace lumo::tools
