#include "operators/vehicle/siri-convert/SiriFunctions.h"

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/siri-convert/TimeFieldError.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/toolkit/StringFunctions.h"
#include "platform/runtime/toolkit/TimeFunctions.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// Date and time with up to three fraction digits, the zone designator taken off.
const char kIsoPattern[] =
    "^[1-9][0-9]{3}-(0[1-9]|1[0-2])-(0[1-9]|[1-2][0-9]|3[0-1])T[0-9]{2}:[0-9]{2}:[0-9]{2}"
    "(\\.[0-9]{1,3})?$";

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
  if (!FLQ::Functions::String::regexMatch(local, kIsoPattern).empty()) {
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

bool withinTime(FLQ::int64& mostRecentTs, const FLQ::timestamp& thisTs, FLQ::int64 threshold,
                FLQ::int64 newestAllowed) {
  if (threshold == -1) return true;
  const FLQ::int64 s = thisTs.getSeconds();
  if (mostRecentTs < s) {
    if (s <= newestAllowed) mostRecentTs = s;
    return true;
  }
  FLQ::int64 limit = 0;
  if (__builtin_add_overflow(s, threshold, &limit)) return true;
  return mostRecentTs <= limit;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
