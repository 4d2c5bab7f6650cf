/*
 * Takes a load's dated journeys on port 0 and its load status on any other port, and at the load's
 * window marker reports on the whole load. Each journey is counted and call-checked; a journey
 * whose pattern has a settled stop list is judged against it at once, otherwise it is held until
 * two journeys of its pattern share a list. The window marker judges whatever is still held, logs
 * the summary, submits the report and a window marker, and then resets the per-load state. Status,
 * held journeys, monitor and pattern map are shared fields, guarded by mutex_ on every tuple and
 * punctuation.
 */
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
  declareStateVariable("heldJourneys", heldJourneys_);
  declareStateVariable("hasStatus", hasStatus_);
}

void handler::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  // Held through the whole dispatch, because journeys and statuses change the same monitor and
  // maps.
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (port == 0) {
    onJourney(tuple.as<DatedVehicleJourney>());
  } else {
    onStatus(tuple.as<PTTLoadStatus>());
  }
}

void handler::onJourney(const DatedVehicleJourney& ptt) {
  // Counted before the checks, so a rejected journey is still in vjCount and ReportMonitorError
  // finds a nonzero count.
  IncMonitorCount(monitor_, ptt.date);
  if (!CheckStopList4PTT(ptt, monitor_, stopList_)) {
    submit(monitor_, callCheckFailPort_);
    return;
  }
  if (journeyPatternStopList_.count(ptt.journeyPatternRef) != 0) {
    judge(ptt);
  } else {
    holdUntilAgreed(ptt);
  }
}

// One journey alone cannot tell its pattern's stops: a first journey short of a stop, or calling
// twice at one, would fix the list and have every good journey of its pattern rejected. So the
// first list that two journeys of the pattern share becomes the pattern's, and the journeys held
// until then are judged against it, in their order.
void handler::holdUntilAgreed(const DatedVehicleJourney& ptt) {
  // operator[] creates the pattern's empty list when this is its first journey.
  FLQ::list<DatedVehicleJourney>& held = heldJourneys_[ptt.journeyPatternRef];
  bool agreed = false;
  // stopList_ still holds this journey's stops, as filled by CheckStopList4PTT. With A (S1,S2) and
  // B (S1,S3) held, a C with S1,S2 agrees with A: A and C pass and B is a mismatch, judged in the
  // order A, B, C.
  for (const DatedVehicleJourney& other : held) agreed = agreed || sameStops(other, stopList_);
  held.push_back(ptt);
  if (!agreed) return;
  journeyPatternStopList_.emplace(ptt.journeyPatternRef, stopList_);
  // Moved out before erase, because erase destroys the list that held refers to.
  const FLQ::list<DatedVehicleJourney> judged = std::move(held);
  heldJourneys_.erase(ptt.journeyPatternRef);
  for (const DatedVehicleJourney& j : judged) judge(j);
}

// A pattern whose journeys never agreed takes the stops of its first journey, as one journey alone
// does.
void handler::judgeHeldJourneys() {
  for (const auto& [pattern, held] : heldJourneys_) {
    // The pattern is not yet in the map, so the first held journey's judge records its stops and
    // the rest are compared with them.
    for (const DatedVehicleJourney& j : held) judge(j);
  }
  heldJourneys_.clear();
}

void handler::judge(const DatedVehicleJourney& ptt) {
  // Rebuilt from the journey itself, since stopList_ may hold another journey's stops after
  // holding.
  stopList_.clear();
  for (const DatedCall& call : ptt.datedCall) stopList_.push_back(call.stopRef);
  if (CheckJourneyPatternStopList(ptt, stopList_, monitor_, journeyPatternStopList_)) {
    submit(ptt, validPort_);
  } else {
    submit(monitor_, stopListMismatchPort_);
  }
}

bool handler::sameStops(const DatedVehicleJourney& ptt, const FLQ::list<FLQ::ustring>& stops) {
  if (ptt.datedCall.size() != stops.size()) return false;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (ptt.datedCall[i].stopRef != stops[i]) return false;
  }
  return true;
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
  // Checked again at the end because a status taken while no journey was counted may differ from
  // the date of journeys that came later.
  return hasStatus_ && (monitor_.vjCount == 0 || thisStatus_.date == monitor_.date);
}

void handler::logIgnoredStatus(const PTTLoadStatus& status) const {
  ZWLogger::Error(summaryLogSource_, "load status of date '" + status.date.toUTF8() +
                                         "' ignored: the timetable load in hand is of date '" +
                                         monitor_.date.toUTF8() + "'");
}

void handler::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  // Markers on the status ports are ignored; only port 0 ends a load.
  if (port != 0) return;
  FLQ::AutoPortMutex lock(mutex_, *this);
  // On shutdown or on a final marker nothing is submitted, but the state below is still reset.
  if (!getShutdownRequested() && punct == FLQ::Punctuation::WindowMarker) {
    judgeHeldJourneys();
    endOfLoad();
  }
  heldJourneys_.clear();
  monitor_ = PTTMonitorReport();
  thisStatus_ = PTTLoadStatus();
  hasStatus_ = false;
  journeyPatternStopList_.clear();
}

void handler::endOfLoad() {
  const bool has_status = statusOfThisLoad();
  // A status stored before any journey whose date the journeys then contradicted is logged as
  // ignored here.
  if (hasStatus_ && !has_status) logIgnoredStatus(thisStatus_);
  const FLQ::ustring status_date = has_status ? thisStatus_.date : FLQ::ustring();
  const bool empty_load = monitor_.vjCount == 0;

  PTTMonitorCounts counts;
  // Journeys that carry the no-date text take the status date in the summary, or an empty date
  // when no status applies.
  counts.date = monitor_.date == noDateText_ ? status_date : monitor_.date;
  counts.responseError = monitor_.responseError;
  counts.vjCount = monitor_.vjCount;
  counts.badCount = monitor_.badCount;
  ZWLogger::InfoMessage(summaryLogSource_, summaryMessageKey_, counts);

  PTTMonitorReport report = monitor_;
  if (empty_load) report.date = status_date;
  const bool failed_load = has_status && !thisStatus_.status;
  // A load whose journey count equals noDataCount_, or one whose status reports failure, raises
  // the no-data message.
  if (monitor_.vjCount == noDataCount_ || failed_load) {
    DateTrigger param;
    param.date = status_date.empty() ? report.date : status_date;
    ZWLogger::ErrorMessage(noDataLogSource_, noDataMessageKey_, param);
  }
  if (failed_load) {
    report.responseStatus = false;
    report.responseCode = kLoadFailedCode;
  }
  submit(report, reportPort_);
  // The marker follows the report so consumers see the report before the window closes.
  submit(FLQ::Punctuation::WindowMarker, windowPort_);
}

FLQ_REGISTER_OPERATOR("pttAdapter::handler", pttAdapter::handler);

}  // namespace pttAdapter
