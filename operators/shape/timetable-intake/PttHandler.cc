#include "operators/shape/timetable-intake/PttHandler.h"

#include "lib/logging/ZWLogger.h"
#include "operators/shape/timetable-intake/PttChecks.h"

namespace pttAdapter {

using namespace com::orvik::qrl::pendar::lumo::main;

handler::handler(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("validPort", validPort_);
  initRTC("stopListMismatchPort", stopListMismatchPort_);
  initRTC("callCheckFailPort", callCheckFailPort_);
  initRTC("summaryLogSource", summaryLogSource_);
  initRTC("summaryMessageKey", summaryMessageKey_);
  initRTC("noDateText", noDateText_);
  initRTC("noDataCount", noDataCount_);
  initRTC("noDataLogSource", noDataLogSource_);
  initRTC("noDataMessageKey", noDataMessageKey_);
  initRTC("reportPort", reportPort_);
  initRTC("windowPort", windowPort_);
  initRTC("initialJourneyPatternStopList", journeyPatternStopList_);
  initRTC("initialStopList", stopList_);
  declareStateVariable("journeyPatternStopList", journeyPatternStopList_);
  declareStateVariable("stopList", stopList_);
  declareStateVariable("monitor", monitor_);
  declareStateVariable("thisStatus", thisStatus_);
}

void handler::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (port == 0) {
    onJourney(tuple.as<DatedVehicleJourney>());
  } else {
    onStatus(tuple.as<PTTLoadStatus>());
  }
}

void handler::onJourney(const DatedVehicleJourney& ptt) {
  IncMonitorCount(monitor_, ptt.date);
  if (!CheckStopList4PTT(ptt, monitor_, stopList_)) {
    submit(monitor_, callCheckFailPort_);
    return;
  }
  if (CheckJourneyPatternStopList(ptt, stopList_, monitor_, journeyPatternStopList_)) {
    submit(ptt, validPort_);
  } else {
    submit(monitor_, stopListMismatchPort_);
  }
}

void handler::onStatus(const PTTLoadStatus& status) {
  // A status of another day than the journeys already counted would otherwise date this load's
  // report or fail it.
  if (monitor_.vjCount != 0 && status.date != monitor_.date) {
    logIgnoredStatus(status);
    return;
  }
  thisStatus_ = status;
  hasStatus_ = true;
}

bool handler::statusOfThisLoad() const {
  return hasStatus_ && (monitor_.vjCount == 0 || thisStatus_.date == monitor_.date);
}

void handler::logIgnoredStatus(const PTTLoadStatus& status) const {
  ZWLogger::Error(summaryLogSource_, "load status of date '" + status.date.toUTF8() +
                                         "' ignored: the timetable load in hand is of date '" +
                                         monitor_.date.toUTF8() + "'");
}

void handler::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  if (port != 0) return;
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (!getShutdownRequested() && punct == FLQ::Punctuation::WindowMarker) endOfLoad();
  monitor_ = PTTMonitorReport();
  thisStatus_ = PTTLoadStatus();
  hasStatus_ = false;
  journeyPatternStopList_.clear();
}

void handler::endOfLoad() {
  const bool has_status = statusOfThisLoad();
  if (hasStatus_ && !has_status) logIgnoredStatus(thisStatus_);
  const FLQ::ustring status_date = has_status ? thisStatus_.date : FLQ::ustring();
  const bool empty_load = monitor_.vjCount == 0;

  PTTMonitorCounts counts;
  counts.date = monitor_.date == noDateText_ ? status_date : monitor_.date;
  counts.responseError = monitor_.responseError;
  counts.vjCount = monitor_.vjCount;
  counts.badCount = monitor_.badCount;
  ZWLogger::InfoMessage(summaryLogSource_, summaryMessageKey_, counts);

  PTTMonitorReport report = monitor_;
  if (empty_load) report.date = status_date;
  const bool failed_load = has_status && !thisStatus_.status;
  if (monitor_.vjCount == noDataCount_ || failed_load) {
    DateTrigger param;
    param.date = status_date.empty() ? report.date : status_date;
    ZWLogger::ErrorMessage(noDataLogSource_, noDataMessageKey_, param);
  }
  if (failed_load) report.responseStatus = false;
  submit(report, reportPort_);
  submit(FLQ::Punctuation::WindowMarker, windowPort_);
}

FLQ_REGISTER_OPERATOR("pttAdapter::handler", pttAdapter::handler);

}  // namespace pttAdapter
