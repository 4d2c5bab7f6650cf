// The options that fix a simulated city's service: which days, how many lines, the service window,
// the headway and the seed. synthetic-city (which writes the timetable) and siri-feed play (which
// plays it) parse them with the same function, so that both derive the same journeys from the same
// command line.
//
//   --date YYYY-MM-DD           first service day (default 2026-12-14)
//   --days D                    consecutive service days from --date (default 6)
//   --lines N                   lines of the city, 1 to 4 (default 4; CityNetwork.h)
//   --service-window HH:MM-HH:MM  first and last departure of a line, UTC (default 06:00-24:30;
//                               the last may be up to 29:59, past midnight, same service day)
//   --headway-min M             off-peak minutes between two departures of a line in each
//                               direction (default 15; DayTimetable.h's headwayAt)
//   --seed S                    seed of every random draw of the model (default 1)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lumo::serviceday {

struct ServiceDayOptions {
  std::string date = "2026-12-14";
  int days = 6;  // five past days and the test day
  int lines = 4;
  int service_start_s = 6 * 3600;        // seconds after midnight UTC of the service day
  int service_end_s = 24 * 3600 + 1800;  // no journey departs later; past midnight
  int headway_s = 15 * 60;
  std::uint64_t seed = 1;
};

enum class OptionParse { kNotMine, kTaken, kBad };

// Looks at args[i]. When it is one of the options above, reads its value (advancing `i` past it)
// into `options` and returns kTaken, or kBad with the reason in `error` when the value is missing
// or wrong. Returns kNotMine, changing nothing, for any other argument.
OptionParse parseServiceDayOption(const std::vector<std::string>& args, std::size_t& i,
                                  ServiceDayOptions& options, std::string& error);

// One line per option, for a tool's usage text.
const char* serviceDayUsage();

// The service dates [date, date + days) as YYYY-MM-DD.
std::vector<std::string> serviceDates(const ServiceDayOptions& options);

// Midnight UTC of a YYYY-MM-DD date, in seconds since 1970-01-01; the date must be valid.
std::int64_t midnightUtc(const std::string& date);

}  // namespace lumo::serviceday
