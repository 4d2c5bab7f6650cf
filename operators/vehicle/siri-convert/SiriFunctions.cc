#include "operators/vehicle/siri-convert/SiriFunctions.h"

#include <string_view>

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/siri-convert/TimeFieldError.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/toolkit/StringFunctions.h"
#include "platform/runtime/toolkit/TimeFunctions.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isDigits(std::string_view s, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    if (!isDigit(s[i])) return false;
  }
  return true;
}

// True for a date and time with the zone designator taken off: "YYYY-MM-DDThh:mm:ss" with a year of
// 1000 or later, months 01-12 and days 01-31, then nothing or "." and one to three digits. Hours,
// minutes, seconds and the days of the month are range-checked when the text is read. A hand-made
// scan, not a regular expression: every time of every activity passes here.
bool isIsoLocalTime(std::string_view s) {
  constexpr std::size_t kWhole = 19;  // "YYYY-MM-DDThh:mm:ss"
  if (s.size() != kWhole && (s.size() < kWhole + 2 || s.size() > kWhole + 4)) return false;
  const bool month =
      (s[5] == '0' && s[6] >= '1' && s[6] <= '9') || (s[5] == '1' && s[6] >= '0' && s[6] <= '2');
  const bool day = (s[8] == '0' && s[9] >= '1' && s[9] <= '9') ||
                   ((s[8] == '1' || s[8] == '2') && isDigit(s[9])) ||
                   (s[8] == '3' && (s[9] == '0' || s[9] == '1'));
  if (!(s[0] >= '1' && s[0] <= '9') || !isDigits(s, 1, 4) || s[4] != '-' || !month || s[7] != '-' ||
      !day || s[10] != 'T' || !isDigits(s, 11, 13) || s[13] != ':' || !isDigits(s, 14, 16) ||
      s[16] != ':' || !isDigits(s, 17, kWhole)) {
    return false;
  }
  return s.size() == kWhole || (s[kWhole] == '.' && isDigits(s, kWhole + 1, s.size()));
}

FLQ::rstring orQuotes(const FLQ::rstring& text) {
  return FLQ::Functions::String::trim(text, " ").empty() ? "''" : text;
}

}  // namespace

bool getTS(const FLQ::rstring& time, const FLQ::rstring& field, const FLQ::ustring& dvjRef,
           const FLQ::ustring& frameRef, FLQ::timestamp& ts) {
  // Split off the zone: "Z", or a sign and five characters; the zone names of toTimestamp carry
  // the opposite sign (POSIX style), so "+02:00" becomes "UTC-02:00".
  const std::size_t n = time.size();
  FLQ::rstring local = time;
  FLQ::rstring zone = "UTC";
  if (n > 0 && time[n - 1] == 'Z') {
    local = time.substr(0, n - 1);
  } else {
    std::size_t p = time.rfind('+');
    if (p == FLQ::rstring::npos) p = time.rfind('-');
    if (p != FLQ::rstring::npos && n - p == 6) {
      local = time.substr(0, p);
      zone = FLQ::rstring("UTC") + (time[p] == '+' ? '-' : '+') + time.substr(p + 1);
    }
  }
  if (isIsoLocalTime(local)) {
    appendMillseconds(local);
    try {
      ts = FLQ::Functions::Time::toTimestamp(FLQ::Functions::Time::YYYY_MM_DD_hh_mm_ss_mmm, local,
                                             zone);
      return true;
    } catch (const FLQ::FLQRuntimeInvalidArgumentException&) {
      // a field out of range or a malformed offset: refused below like any bad text
    }
  }
  siriHandler::TimeFieldError error;
  error.field = field;
  error.text = orQuotes(time);
  error.vehicleRef = dvjRef;
  error.dataFrameRef = orQuotes(frameRef.toUTF8());
  ZWLogger::ErrorMessage("SiriHandler::getTS", "BQRZW0007E", error);
  return false;
}

void appendMillseconds(FLQ::rstring& time) {
  const std::size_t dot = time.rfind('.');
  if (dot == FLQ::rstring::npos) {
    time += ".000";
    return;
  }
  switch (time.size() - dot - 1) {
    case 0:
      time += "000";
      break;
    case 1:
      time += "00";
      break;
    case 2:
      time += "0";
      break;
    default:
      break;
  }
}

bool isInCityRect(FLQ::float64 latitude, FLQ::float64 longitude,
                  const FLQ::blist<FLQ::float64, 4>& rect) {
  // Comparisons with NaN are false, so a NaN coordinate or bound is outside.
  return rect.size() == 4 && rect[1] <= latitude && latitude <= rect[0] && rect[3] <= longitude &&
         longitude <= rect[2];
}

bool toBoolean(const FLQ::rstring& v) {
  FLQ::rstring lower;
  lower.reserve(v.size());
  // Classic-locale lower case: only A-Z change, whatever the process locale is.
  for (char c : v) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "true" || lower == "yes";
}

bool withinTime(FLQ::int64& mostRecentTs, const FLQ::timestamp& thisTs, FLQ::int64 threshold) {
  if (threshold == -1) return true;
  const FLQ::int64 s = thisTs.getSeconds();
  if (mostRecentTs < s) {
    mostRecentTs = s;
    return true;
  }
  FLQ::int64 limit = 0;
  if (__builtin_add_overflow(s, threshold, &limit)) return true;
  return mostRecentTs <= limit;
}

bool leadsClock(const FLQ::timestamp& thisTs, FLQ::int64 nowSeconds, FLQ::int64 maxLeadSeconds) {
  FLQ::int64 newest_allowed = 0;
  if (maxLeadSeconds == -1 || __builtin_add_overflow(nowSeconds, maxLeadSeconds, &newest_allowed)) {
    return false;
  }
  return thisTs.getSeconds() > newest_allowed;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
