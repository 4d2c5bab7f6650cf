/*
 * Parses fixed-layout date-time texts into timestamps: toTimestamp checks the length and the
 * separators, reads each digit field with readNumber, range-checks the fields against the month
 * lengths, turns the local date into seconds since 1970-01-01 with daysFromCivil, then shifts them
 * by the zone offset. Every refusal throws FLQRuntimeInvalidArgumentException through refuse.
 */
#include "platform/runtime/toolkit/TimeFunctions.h"

#include "platform/runtime/Errors.h"

namespace FLQ::Functions::Time {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads `width` digits at `pos`; false when any is not a digit.
bool readNumber(const rstring& s, std::size_t pos, int width, int& value) {
  // The caller ensures that pos + width lies inside s; value is rebuilt from zero on each call.
  value = 0;
  for (int i = 0; i < width; ++i) {
    char c = s[pos + static_cast<std::size_t>(i)];
    if (!isDigit(c)) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian calendar).
int64 daysFromCivil(int64 y, int m, int d) {
  // Counts years from March so that the leap day ends a year. For 2000-03-01 nothing is shifted:
  // era 5, yoe 0, doy 0, so the result is 5 * 146097 - 719468 = 11017.
  y -= m <= 2;
  // Integer division truncates, so years before 0 are moved down first to round toward minus
  // infinity.
  const int64 era = (y >= 0 ? y : y - 399) / 400;
  const int64 yoe = y - era * 400;
  const int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

[[noreturn]] void refuse(const std::string& what) {
  throw FLQRuntimeInvalidArgumentException(what);
}

// Seconds to add to a local time of `zone` to get UTC.
int64 zoneOffsetSeconds(const rstring& zone) {
  if (zone == "UTC") return 0;
  int hh = 0;
  int mm = 0;
  // The size test comes first, so the index reads after it stay inside the text.
  if (zone.size() != 9 || zone.compare(0, 3, "UTC") != 0 || (zone[3] != '+' && zone[3] != '-') ||
      !readNumber(zone, 4, 2, hh) || zone[6] != ':' || !readNumber(zone, 7, 2, mm) || hh > 23 ||
      mm > 59) {
    refuse("unknown time zone '" + zone + "'");
  }
  const int64 offset = hh * 3600 + mm * 60;
  // Example: "UTC-02:00" gives -7200, so a local 12:00 becomes 10:00 UTC.
  return zone[3] == '+' ? offset : -offset;
}

}  // namespace

timestamp toTimestamp(TimestampFormat, const rstring& text, const rstring& zone) {
  // Field layout: YYYY?MM?DD?hh?mm?ss?mmm
  static constexpr std::size_t kLength = 23;
  static constexpr std::size_t kSeparators[] = {4, 7, 10, 13, 16, 19};
  if (text.size() != kLength) refuse("'" + text + "' is no YYYY_MM_DD_hh_mm_ss_mmm time");
  for (std::size_t p : kSeparators) {
    // Any character that is not a digit is taken as a separator.
    if (isDigit(text[p])) refuse("'" + text + "' is no YYYY_MM_DD_hh_mm_ss_mmm time");
  }
  int year, month, day, hour, minute, second, millis;
  if (!readNumber(text, 0, 4, year) || !readNumber(text, 5, 2, month) ||
      !readNumber(text, 8, 2, day) || !readNumber(text, 11, 2, hour) ||
      !readNumber(text, 14, 2, minute) || !readNumber(text, 17, 2, second) ||
      !readNumber(text, 20, 3, millis)) {
    refuse("'" + text + "' is no YYYY_MM_DD_hh_mm_ss_mmm time");
  }
  // Seconds stop at 59, so a leap second is refused; February 29 passes only in leap years.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    refuse("'" + text + "' holds a field out of range");
  }
  const int64 local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return timestamp(local + zoneOffsetSeconds(zone), static_cast<uint32>(millis) * 1'000'000u, 0);
}

}  // namespace FLQ::Functions::Time
