// When the daily scheduler fires, and with which service date.
//
// Settings: `time` is "HH:MM" (00:00 to 23:59), `timeZone` a time-zone name of the tz database as
// ICU knows it ("UTC", "Europe/Zurich"); both are checked at construction. The scheduler fires
// once a day at `time` in `timeZone` and names the local date of that day, "YYYY-MM-DD". The first
// poll fires at once when today's `time` has already passed. A `time` that a clock change skips
// fires at the end of the gap (02:30 on the spring-forward day in Zurich fires at 03:00); one
// that a clock change repeats fires once, at its first occurrence. A clock that jumps ahead over
// several firings fires once, for the latest date passed. Instants are milliseconds since the
// epoch (UTC). Not thread-safe: one owner.
#pragma once

#include <unicode/uversion.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

U_NAMESPACE_BEGIN
class TimeZone;
U_NAMESPACE_END

namespace FLQ::JNI {

class DailySchedule {
 public:
  // A setting that is no time of day or no time zone: which one, and the form it must have.
  class BadSetting : public std::invalid_argument {
   public:
    BadSetting(const std::string& what, std::string setting, std::string expected)
        : std::invalid_argument(what),
          setting_(std::move(setting)),
          expected_(std::move(expected)) {}
    const std::string& setting() const { return setting_; }  // "time" or "timeZone"
    const std::string& expected() const { return expected_; }

   private:
    std::string setting_;
    std::string expected_;
  };

  // Throws BadSetting naming the setting for a `time` that is no HH:MM or a `timeZone` that ICU
  // does not know.
  DailySchedule(const std::string& time, const std::string& time_zone);
  ~DailySchedule();
  DailySchedule(DailySchedule&&) noexcept;

  // The date to emit at `now_ms`, when a firing is due; nothing otherwise.
  std::optional<std::string> poll(std::int64_t now_ms);
  // The instant of the next firing after the last poll (before the first poll: none, 0).
  std::int64_t nextFiringMs() const { return next_ms_; }

  // The instant of `time` on the local date y-m-d, after the rules above.
  std::int64_t firingOn(int year, int month, int day) const;
  // The local date of `instant_ms`, "YYYY-MM-DD".
  std::string localDate(std::int64_t instant_ms) const;

 private:
  struct Firing {
    std::int64_t instant_ms;
    std::string date;
  };
  Firing latestAtOrBefore(std::int64_t t_ms) const;
  Firing firstAfter(std::int64_t t_ms) const;
  // The local date `days` days after that of `instant_ms`, as year, month, day.
  void localDay(std::int64_t instant_ms, int days, int& year, int& month, int& day) const;

  std::unique_ptr<icu::TimeZone> zone_;
  int hour_ = 0;
  int minute_ = 0;
  bool started_ = false;
  std::int64_t next_ms_ = 0;
};

}  // namespace FLQ::JNI
