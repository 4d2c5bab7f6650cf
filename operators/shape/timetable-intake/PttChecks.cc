#include "operators/shape/timetable-intake/PttChecks.h"

#include "lib/logging/ZWLogger.h"
#include "platform/runtime/Time.h"

namespace com::orvik::qrl::pendar::lumo::main {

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
  const auto n = static_cast<FLQ::int32>(ptt.datedCall.size());
  if (n < 2) {
    DatedJourneyKey key;
    key.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
    key.date = ptt.date;
    ZWLogger::ErrorMessage(kSource, "BQRZW0056E", key);
    ReportMonitorError(monitor, ptt.date, "BQRZW0056E");
    return false;
  }
  for (FLQ::int32 index = 0; index < n; ++index) {
    const DatedCall& call = ptt.datedCall[static_cast<std::size_t>(index)];
    const char* missing = nullptr;
    if (index > 0 && call.aimedArrivalTime.getSeconds() == 0) {
      missing = "BQRZW0035E";
    } else if (index < n - 1 && call.aimedDepartureTime.getSeconds() == 0) {
      missing = "BQRZW0036E";
    }
    if (missing != nullptr) {
      StopOfJourney param;
      param.stopRef = call.stopRef;
      param.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
      ZWLogger::ErrorMessage(kSource, missing, param);
      ReportMonitorError(monitor, ptt.date, missing);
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
    journeyPatternStopList.emplace(journeyPatternRef, stopList);
    return true;
  }
  if (found->second == stopList) return true;
  JourneyPatternOfJourney param;
  param.datedVehicleJourneyRef = ptt.datedVehicleJourneyRef;
  param.journeyPatternRef = journeyPatternRef;
  ZWLogger::ErrorMessage("CheckJourneyPatternStopList", "BQRZW0034E", param);
  ReportMonitorError(monitor, ptt.date, "BQRZW0034E");
  return false;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
