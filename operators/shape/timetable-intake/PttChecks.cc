/*
 * Validates the journeys of a timetable load and keeps the load's monitor report in step with
 * them. IncMonitorCount and ReportMonitorError are the only writers of the monitor here: the first
 * counts a journey, the second records a rejection, and both stamp the date and current time.
 * CheckStopList4PTT checks one journey's calls against its own service date, using midnightOf and
 * withinServiceDay, and fills the stop list that CheckJourneyPatternStopList then compares with,
 * or records as, its pattern's list. The stop list and the pattern map are the caller's, so they
 * persist from one journey to the next.
 */
#include "operators/shape/timetable-intake/PttChecks.h"

#include <chrono>
#include <optional>
#include <string>

#include "lib/logging/ZWLogger.h"
#include "platform/runtime/Time.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// Seconds in one calendar day, used both to turn a day count into seconds and to size the
// service-day window.
constexpr FLQ::int64 kDaySeconds = 86400;

// Seconds since the epoch of 00:00 UTC of `date` written YYYY-MM-DD; none for another text.
std::optional<FLQ::int64> midnightOf(const FLQ::ustring& date) {
  const std::string text = date.toUTF8();
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  // f counts the separators passed, so digits before the first dash build the year, those between
  // the dashes the month, and the rest the day.
  for (std::size_t i = 0, f = 0; i < text.size(); ++i) {
    if (i == 4 || i == 7) {
      ++f;
    } else if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    } else {
      // Digits build the field in base 10, so the characters 0 and 7 make 7; leading zeros do no
      // harm.
      fields[f] = fields[f] * 10 + (text[i] - '0');
    }
  }
  const std::chrono::year_month_day day{std::chrono::year(fields[0]),
                                        std::chrono::month(static_cast<unsigned>(fields[1])),
                                        std::chrono::day(static_cast<unsigned>(fields[2]))};
  // Rejects impossible days that still parse, such as month 13 or day 31 of a 30-day month.
  if (!day.ok()) return std::nullopt;
  // sys_days counts whole days from the epoch, negative before 1970, so the day count times 86400
  // is that day's midnight in UTC.
  return std::chrono::sys_days(day).time_since_epoch().count() * kDaySeconds;
}

// Whether a present aimed time (seconds not 0) lies from one day before the service date's
// midnight UTC to two days after it: room for any time zone and for a service day that runs past
// midnight, none for a time that is no time of that day (INT64_MAX nanoseconds, a negative
// number). A journey without a calendar date has nothing to measure against and passes.
bool withinServiceDay(const FLQ::timestamp& time, const std::optional<FLQ::int64>& midnight_s) {
  const FLQ::int64 s = time.getSeconds();
  // With midnight M the window is M - 86400 to M + 172800 inclusive: a time 100000 s after M
  // passes, one 90000 s before M does not.
  return s == 0 || !midnight_s ||
         (s >= *midnight_s - kDaySeconds && s <= *midnight_s + 2 * kDaySeconds);
}

}  // namespace

void IncMonitorCount(PTTMonitorReport& monitor, const FLQ::ustring& date) {
  if (monitor.vjCount != 0) {
    ++monitor.vjCount;
  } else {
    monitor.responseStatus = true;
    monitor.responseCode = 0;
    monitor.vjCount = 1;
    monitor.badCount = 0;
  }
  monitor.date = date;
  monitor.responseTime = FLQ::Functions::Time::getTimestamp();
}

void ReportMonitorError(PTTMonitorReport& monitor, const FLQ::ustring& date,
                        const FLQ::rstring& errorMsg) {
  if (monitor.vjCount != 0) {
    ++monitor.badCount;
  } else {
    monitor.badCount = 1;
  }
  monitor.date = date;
  monitor.responseTime = FLQ::Functions::Time::getTimestamp();
  monitor.responseStatus = false;
  monitor.responseCode = -1;
  monitor.responseError = errorMsg;
}

bool CheckStopList4PTT(const DatedVehicleJourney& ptt, PTTMonitorReport& monitor,
                       FLQ::list<FLQ::ustring>& stopList) {
  constexpr const char* kSource = "CheckStopList4PTT";
  stopList.clear();
  // Signed count so that n - 1 below is well defined.
  const auto n = static_cast<FLQ::int32>(ptt.datedCall.size());
  if (n < 2) {
    DatedJourneyKey key;
    key.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
    key.date = ptt.date;
    ZWLogger::ErrorMessage(kSource, "BQRZW0056E", key);
    ReportMonitorError(monitor, ptt.date, "BQRZW0056E");
    return false;
  }
  const std::optional<FLQ::int64> midnight_s = midnightOf(ptt.date);
  for (FLQ::int32 index = 0; index < n; ++index) {
    const DatedCall& call = ptt.datedCall[static_cast<std::size_t>(index)];
    const char* missing = nullptr;
    const char* outside = nullptr;  // the time that is no time of the service day
    // The first call needs no arrival and the last needs no departure; missing times are tested
    // before range, and the first failure found in a call is the only one reported for it.
    if (index > 0 && call.aimedArrivalTime.getSeconds() == 0) {
      missing = "BQRZW0035E";
    } else if (index < n - 1 && call.aimedDepartureTime.getSeconds() == 0) {
      missing = "BQRZW0036E";
    } else if (!withinServiceDay(call.aimedArrivalTime, midnight_s)) {
      missing = "BQRZW0035E";
      outside = "arrival";
    } else if (!withinServiceDay(call.aimedDepartureTime, midnight_s)) {
      missing = "BQRZW0036E";
      outside = "departure";
    }
    if (missing != nullptr) {
      StopOfJourney param;
      param.stopRef = call.stopRef;
      param.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
      ZWLogger::ErrorMessage(kSource, missing, param);
      if (outside != nullptr) {
        const FLQ::timestamp& t =
            outside[0] == 'a' ? call.aimedArrivalTime : call.aimedDepartureTime;
        ZWLogger::Error(kSource, std::string("the aimed ") + outside + " time " +
                                     std::to_string(t.getSeconds()) + " s of stop " +
                                     call.stopRef.toUTF8() + " of the dated vehicle journey " +
                                     ptt.datedVehicleJourneyRef.toUTF8() +
                                     " is no time of its service day " + ptt.date.toUTF8());
      }
      ReportMonitorError(monitor, ptt.date, missing);
      // Cleared so that a failing journey leaves no partial list from its earlier calls.
      stopList.clear();
      return false;
    }
    stopList.push_back(call.stopRef);
  }
  return true;
}

bool CheckJourneyPatternStopList(
    const DatedVehicleJourney& ptt, const FLQ::list<FLQ::ustring>& stopList,
    PTTMonitorReport& monitor,
    FLQ::map<FLQ::ustring, FLQ::list<FLQ::ustring>>& journeyPatternStopList) {
  const FLQ::ustring& journeyPatternRef = ptt.journeyPatternRef;
  auto found = journeyPatternStopList.find(journeyPatternRef);
  if (found == journeyPatternStopList.end()) {
    // The first journey of a pattern in this load fixes that pattern's list with a copy of its
    // stops.
    journeyPatternStopList.emplace(journeyPatternRef, stopList);
    return true;
  }
  // List equality is order-sensitive: the same stops in a different order are a mismatch.
  if (found->second == stopList) return true;
  JourneyPatternOfJourney param;
  param.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
  param.journeyPatternRef = journeyPatternRef;
  ZWLogger::ErrorMessage("CheckJourneyPatternStopList", "BQRZW0034E", param);
  ReportMonitorError(monitor, ptt.date, "BQRZW0034E");
  return false;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
