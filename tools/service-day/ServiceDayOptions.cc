/*
 * Parses the command-line options shared by the tools and converts dates into UTC seconds. Every
 * value passes a regex before numeric conversion, so stoll and stoi only see short runs of digits.
 * Dates go through a round trip with timegm and gmtime_r to reject impossible days. midnightUtc
 * and serviceDates use timegm and gmtime_r, which treat times as UTC whatever the local time zone.
 */
#include "tools/service-day/ServiceDayOptions.h"

#include <cstdio>
#include <ctime>
#include <regex>

#include "tools/service-day/CityNetwork.h"

namespace lumo::serviceday {
namespace {

// Twelve digits at most always fit in a long long. Leading zeros are accepted ("007" is 7), and
// both bounds are inclusive.
bool readInt(const std::string& text, long long low, long long high, long long& out) {
  if (!std::regex_match(text, std::regex("[0-9]{1,12}"))) return false;
  out = std::stoll(text);
  return out >= low && out <= high;
}

bool validDate(const std::string& text) {
  // The regex runs first so strptime never accepts forms like "2026-1-5" or trailing text.
  if (!std::regex_match(text, std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}"))) return false;
  std::tm tm{};
  if (strptime(text.c_str(), "%Y-%m-%d", &tm) == nullptr) return false;
  // timegm normalises 2026-02-30 into March; a valid date survives the round trip.
  const std::time_t t = timegm(&tm);
  std::tm back{};
  gmtime_r(&t, &back);
  char again[16];
  std::strftime(again, sizeof again, "%Y-%m-%d", &back);
  // 2026-02-30 comes back as 2026-03-02, the text differs, and the date is rejected.
  return text == again;
}

// "HH:MM-HH:MM", start before end; the end may be past midnight (24:00 to 29:59: the next
// calendar day's early hours, still the same service day).
bool readWindow(const std::string& text, int& start_s, int& end_s) {
  std::smatch m;
  // Exactly two digits per field, so "6:00-24:30" is rejected. "06:00-24:30" gives 21600 and
  // 88200.
  if (!std::regex_match(text, m, std::regex("([0-9]{2}):([0-9]{2})-([0-9]{2}):([0-9]{2})"))) {
    return false;
  }
  const int h1 = std::stoi(m[1]), m1 = std::stoi(m[2]), h2 = std::stoi(m[3]), m2 = std::stoi(m[4]);
  if (h1 > 23 || h2 > 29 || m1 > 59 || m2 > 59) return false;
  start_s = (h1 * 60 + m1) * 60;
  end_s = (h2 * 60 + m2) * 60;
  // Equal start and end are rejected as well.
  return start_s < end_s;
}

}  // namespace

OptionParse parseServiceDayOption(const std::vector<std::string>& args, std::size_t& i,
                                  ServiceDayOptions& o, std::string& error) {
  const std::string& name = args[i];
  static const char* const kNames[] = {"--date",           "--days",        "--lines",
                                       "--service-window", "--headway-min", "--seed"};
  bool mine = false;
  for (const char* n : kNames) mine = mine || name == n;
  // Unknown names return before i is touched. A known name without a value also leaves i
  // unchanged.
  if (!mine) return OptionParse::kNotMine;
  if (i + 1 >= args.size()) {
    error = name + " needs a value";
    return OptionParse::kBad;
  }
  // i moves onto the value whether or not the value later proves bad.
  const std::string& value = args[++i];
  long long n = 0;
  bool ok = true;
  if (name == "--date") {
    ok = validDate(value);
    if (ok) o.date = value;
  } else if (name == "--days") {
    ok = readInt(value, 1, 366, n);
    o.days = static_cast<int>(n);
  } else if (name == "--lines") {
    ok = readInt(value, 1, kCityLines, n);
    o.lines = static_cast<int>(n);
  } else if (name == "--service-window") {
    ok = readWindow(value, o.service_start_s, o.service_end_s);
  } else if (name == "--headway-min") {
    ok = readInt(value, 1, 24 * 60, n);
    // Minutes are stored as seconds, up to 1440 minutes (86400 s).
    o.headway_s = static_cast<int>(n * 60);
  } else {
    ok = readInt(value, 0, 999999999999, n);
    o.seed = static_cast<std::uint64_t>(n);
  }
  if (!ok) {
    error = "bad value for " + name + ": '" + value + "'";
    return OptionParse::kBad;
  }
  return OptionParse::kTaken;
}

const char* serviceDayUsage() {
  return "  --date YYYY-MM-DD               first service day (2026-12-14)\n"
         "  --days D                        consecutive service days (6)\n"
         "  --lines N                       lines of the city, 1 to 4 (4)\n"
         "  --service-window HH:MM-HH:MM    first and last departure of a line, UTC, the last\n"
         "                                  up to 29:59 (past midnight) (06:00-24:30)\n"
         "  --headway-min M                 off-peak minutes between departures of a line each\n"
         "                                  way (15; two thirds in the peaks, 2.5 times from "
         "20:00)\n"
         "  --seed S                        seed of the model's random draws (1)\n";
}

// The strptime result is not checked, so the date must already be valid. timegm reads the fields
// as UTC.
std::int64_t midnightUtc(const std::string& date) {
  std::tm tm{};
  strptime(date.c_str(), "%Y-%m-%d", &tm);
  return static_cast<std::int64_t>(timegm(&tm));
}

std::vector<std::string> serviceDates(const ServiceDayOptions& options) {
  std::vector<std::string> out;
  const std::int64_t first = midnightUtc(options.date);
  for (int d = 0; d < options.days; ++d) {
    // Plain 86400-second steps are exact because UTC has no daylight-saving shifts. 2026-12-30
    // with 3 days gives 30 and 31 December, then 2027-01-01.
    const std::time_t t = static_cast<std::time_t>(first + 86400LL * d);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m-%d", &tm);
    out.push_back(text);
  }
  return out;
}

}  // namespace lumo::serviceday
