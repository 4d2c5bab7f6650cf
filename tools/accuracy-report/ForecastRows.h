// Reads what the accuracy report compares from lumo's database: the stored forecasts of one service
// date with their stops, that date's timetable, and the vehicle-activity delays in a time range.
// Every statement binds its values. Errors of the database (soci::soci_error) pass to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "tools/accuracy-report/AccuracyComparison.h"
#include "tools/accuracy-report/Baselines.h"

namespace soci {
class session;
}

namespace lumo::accuracy {

// Range of the forecasts of `date`: the earliest position time and the latest forecast time, in ns;
// nothing when the date has no forecast.
struct ForecastSpan {
  std::int64_t first_position_ns = 0;
  std::int64_t last_forecast_ns = 0;
};
std::optional<ForecastSpan> forecastSpan(soci::session& session, const std::string& date);

// Calls `each` for every stop of every forecast whose data frame is `date`, in no fixed order.
void forEachForecastStop(soci::session& session, const std::string& date,
                         const std::function<void(const ForecastStop&)>& each);

// The calls of `date` in `dated_call`.
Timetable readTimetable(soci::session& session, const std::string& date);

// The vehicle-activity rows recorded in [from_ns, to_ns], finished for look-ups.
VehicleDelays readVehicleDelays(soci::session& session, std::int64_t from_ns, std::int64_t to_ns);

}  // namespace lumo::accuracy
