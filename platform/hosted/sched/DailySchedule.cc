/*
 * Computes the instants and local dates of a once-a-day firing at HH:MM in an ICU time zone. The
 * constructor checks the settings. firingOn and localDay each build a fresh calendar through
 * calendarIn, which fixes how skipped and repeated wall times are read. latestAtOrBefore and
 * firstAfter search a few local days around an instant. poll keeps the next due instant in
 * next_ms_ and returns the date of the latest firing once that instant has been reached.
 */
#include "platform/hosted/sched/DailySchedule.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <stdexcept>

namespace FLQ::JNI {
namespace {

// The caller must ensure that at+1 is inside s. The constructor does so by checking that the size
// is 5 first. For example, "07:45" gives 7 and 45, while "24:00" fails because 24 exceeds 23.
bool twoDigits(const std::string& s, std::size_t at, int max, int& value) {
  if (s[at] < '0' || s[at] > '9' || s[at + 1] < '0' || s[at + 1] > '9') return false;
  value = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return value <= max;
}

// A calendar in `zone` that reads skipped wall times as the end of the gap and repeated ones as
// their first occurrence.
std::unique_ptr<icu::Calendar> calendarIn(const icu::TimeZone& zone) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(zone, status);
  if (U_FAILURE(status)) throw std::runtime_error("no calendar for the time zone");
  calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  calendar->setLenient(true);
  return calendar;
}

std::string dateText(int year, int month, int day) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace

DailySchedule::DailySchedule(const std::string& time, const std::string& time_zone) {
  // Short-circuiting matters here: the size check runs before twoDigits indexes positions 0 to 4.
  if (time.size() != 5 || time[2] != ':' || !twoDigits(time, 0, 23, hour_) ||
      !twoDigits(time, 3, 59, minute_)) {
    throw BadSetting("time '" + time + "' is no time of day HH:MM (00:00 to 23:59)", "time",
                     "a time of day HH:MM (00:00 to 23:59)");
  }
  // For an unrecognised name, createTimeZone returns a zone with ICU's unknown-zone ID rather than
  // null. That ID is compared to detect a bad name.
  zone_.reset(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(time_zone)));
  icu::UnicodeString id;
  zone_->getID(id);
  icu::UnicodeString unknown(UCAL_UNKNOWN_ZONE_ID, -1, US_INV);
  if (time_zone.empty() || id == unknown) {
    throw BadSetting("timeZone '" + time_zone + "' is no time zone of the tz database", "timeZone",
                     "a time zone of the tz database");
  }
}

DailySchedule::~DailySchedule() = default;
DailySchedule::DailySchedule(DailySchedule&&) noexcept = default;

std::int64_t DailySchedule::firingOn(int year, int month, int day) const {
  auto calendar = calendarIn(*zone_);
  // clear() drops every field, so nothing but the date and time set below affects the result. ICU
  // months are zero-based, hence month - 1.
  calendar->clear();
  calendar->set(year, month - 1, day, hour_, minute_, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate at = calendar->getTime(status);
  if (U_FAILURE(status)) throw std::runtime_error("local time cannot be computed");
  return static_cast<std::int64_t>(at);
}

void DailySchedule::localDay(std::int64_t instant_ms, int days, int& year, int& month,
                             int& day) const {
  auto calendar = calendarIn(*zone_);
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(static_cast<UDate>(instant_ms), status);
  // Adding to UCAL_DATE carries across month and year ends. For example, 2024-12-31 plus 1 gives
  // 2025-01-01.
  if (days != 0) calendar->add(UCAL_DATE, days, status);
  year = calendar->get(UCAL_YEAR, status);
  month = calendar->get(UCAL_MONTH, status) + 1;
  day = calendar->get(UCAL_DATE, status);
  if (U_FAILURE(status)) throw std::runtime_error("local date cannot be computed");
}

std::string DailySchedule::localDate(std::int64_t instant_ms) const {
  int y = 0, m = 0, d = 0;
  localDay(instant_ms, 0, y, m, d);
  return dateText(y, m, d);
}

DailySchedule::Firing DailySchedule::latestAtOrBefore(std::int64_t t_ms) const {
  // Today's firing may still lie ahead of t, so the search steps back a day at a time. For
  // example, with time 06:00 and t at 05:00 on 2024-03-10, today's firing is after t and
  // yesterday's gives "2024-03-09".
  for (int days = 0; days >= -2; --days) {
    int y = 0, m = 0, d = 0;
    localDay(t_ms, days, y, m, d);
    const std::int64_t at = firingOn(y, m, d);
    if (at <= t_ms) return {at, dateText(y, m, d)};
  }
  throw std::logic_error("no firing in the last two days");
}

// Only the instant is used by poll, so the date is left empty.
DailySchedule::Firing DailySchedule::firstAfter(std::int64_t t_ms) const {
  for (int days = 0; days <= 2; ++days) {
    int y = 0, m = 0, d = 0;
    localDay(t_ms, days, y, m, d);
    const std::int64_t at = firingOn(y, m, d);
    if (at > t_ms) return {at, ""};
  }
  throw std::logic_error("no firing in the next two days");
}

std::optional<std::string> DailySchedule::poll(std::int64_t now_ms) {
  // The first poll fires at once only when today's firing has already passed. With time 06:00, a
  // first poll at 08:00 returns today's date, while one at 05:00 returns nothing, because the
  // latest firing then belongs to yesterday.
  if (!started_) {
    started_ = true;
    next_ms_ = firstAfter(now_ms).instant_ms;
    const Firing last = latestAtOrBefore(now_ms);
    if (last.date == localDate(now_ms)) return last.date;
    return std::nullopt;
  }
  if (now_ms < next_ms_) return std::nullopt;
  // next_ms_ is recomputed from now, not from the old due instant. A clock that jumped over
  // several firings therefore yields a single result carrying the latest date.
  next_ms_ = firstAfter(now_ms).instant_ms;
  return latestAtOrBefore(now_ms).date;
}

}  // namespace FLQ::JNI
