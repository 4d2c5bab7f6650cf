/*
 * Tracks one timetable refresh at a time. A DateTrigger resets the counters and passes the date
 * on, the load report sets the expected journey count, and each journey flag or refusal adds to
 * one counter. Once the report has arrived and the counters add up to its total, complete() emits
 * a RefreshOutcome once. The outcome is true only when no flag failed, no journey was refused and
 * the load itself succeeded. A refresh whose report came but that never closed is emitted as
 * failed at the next start, or only logged at shutdown.
 */
#include "operators/shape/shape-persistence/RefreshCounter.h"

#include "lib/logging/ZWLogger.h"

namespace shapeConstructor::shapeDBExecutor {

using namespace com::orvik::qrl::pendar::lumo::main;

handler::handler(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("startTotalDVJ", startTotalDVJ_);
  initRTC("startBadDVJ", startBadDVJ_);
  initRTC("startPttOnlyDVJ", startPttOnlyDVJ_);
  initRTC("startPttShapeDVJ", startPttShapeDVJ_);
  initRTC("startReceivedPTTReport", startReceivedPTTReport_);
  initRTC("datePort", datePort_);
  initRTC("reportReceivedValue", reportReceivedValue_);
  // Each Completion holds the threshold, log source, key and output port used when the refresh
  // closes through that input. Input 4 reuses byReport_.
  byReport_ = readCompletion("report");
  byPttOnly_ = readCompletion("pttOnly");
  byPttShape_ = readCompletion("pttShape");
  // The initial* constants seed the state fields before they are declared as state variables. The
  // start* constants above are the values each refresh start resets them to.
  initRTC("initialTotalDVJ", totalDVJ_);
  initRTC("initialBadDVJ", badDVJ_);
  initRTC("initialPttOnlyDVJ", pttOnlyDVJ_);
  initRTC("initialPttShapeDVJ", pttShapeDVJ_);
  initRTC("initialReceivedPTTReport", receivedPTTReport_);
  initRTC("failureLogSource", failureLogSource_);
  initRTC("failureMessageKey", failureMessageKey_);
  declareStateVariable("refreshDate", refreshDate_);
  declareStateVariable("totalDVJ", totalDVJ_);
  declareStateVariable("badDVJ", badDVJ_);
  declareStateVariable("pttOnlyDVJ", pttOnlyDVJ_);
  declareStateVariable("pttShapeDVJ", pttShapeDVJ_);
  declareStateVariable("receivedPTTReport", receivedPTTReport_);
  declareStateVariable("completed", completed_);
  declareStateVariable("failedDVJ", failedDVJ_);
  declareStateVariable("loadFailed", loadFailed_);
  declareStateVariable("refusedDVJ", refusedDVJ_);
}

handler::Completion handler::readCompletion(const std::string& prefix) const {
  Completion c;
  initRTC(prefix + "Threshold", c.threshold);
  initRTC(prefix + "LogSource", c.logSource);
  initRTC(prefix + "MessageKey", c.messageKey);
  initRTC(prefix + "CompletionPort", c.port);
  return c;
}

// Every port other than 0 to 3, input 4 included, goes to onRefused without reading the tuple.
void handler::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  FLQ::AutoPortMutex lock(mutex_, *this);
  switch (port) {
    case 0:
      onStart(tuple.as<DateTrigger>());
      break;
    case 1:
      onReport(tuple.as<PTTMonitorReport>());
      break;
    case 2:
      onFlag(tuple.as<StatusFlag>(), pttOnlyDVJ_, byPttOnly_);
      break;
    case 3:
      onFlag(tuple.as<StatusFlag>(), pttShapeDVJ_, byPttShape_);
      break;
    default:
      onRefused();
      break;
  }
}

void handler::onStart(const DateTrigger& trigger) {
  // Runs before the reset, so an earlier refresh that had its report but never closed is emitted
  // with its own counts and date, not the new ones.
  reportUnfinished(true);
  refreshDate_ = trigger.date;
  totalDVJ_ = startTotalDVJ_;
  badDVJ_ = startBadDVJ_;
  pttOnlyDVJ_ = startPttOnlyDVJ_;
  pttShapeDVJ_ = startPttShapeDVJ_;
  receivedPTTReport_ = startReceivedPTTReport_;
  completed_ = false;
  failedDVJ_ = 0;
  loadFailed_ = false;
  refusedDVJ_ = 0;
  submit(trigger, datePort_);
}

void handler::onReport(const PTTMonitorReport& report) {
  // The report overwrites the date and totals a start set, but flags that came before it keep
  // their counts, so the report can close the refresh at once.
  refreshDate_ = report.date;
  totalDVJ_ = report.vjCount;
  badDVJ_ = report.badCount;
  receivedPTTReport_ = reportReceivedValue_;
  loadFailed_ = report.responseCode == kLoadFailedCode;
  // Example with threshold 0: a report of 5 journeys, 1 rejected, arrives after three pttOnly
  // flags and one pttShape flag. Since 5 > 0 and 5 == 1 + 3 + 1 + 0, the report closes the
  // refresh. A successful load reporting 0 journeys never passes the strict threshold.
  if (countsComplete(byReport_.threshold)) complete(byReport_);
}

void handler::onFlag(const StatusFlag& flag, FLQ::uint64& counter, const Completion& completion) {
  // The flag is counted even before the report. Completion is tried only once receivedPTTReport_
  // is true, since until then the total is only the start setting.
  ++counter;
  if (!flag.status) ++failedDVJ_;
  if (receivedPTTReport_ && countsComplete(completion.threshold)) complete(completion);
}

void handler::onRefused() {
  ++refusedDVJ_;
  if (receivedPTTReport_ && countsComplete(byReport_.threshold)) complete(byReport_);
}

bool handler::countsComplete(FLQ::uint64 threshold) const {
  // A failed load's journeys may all have been rejected, or none read: its refresh must still
  // close, as failed, so that the day is recorded.
  return (totalDVJ_ > threshold || loadFailed_) &&
         totalDVJ_ == badDVJ_ + pttOnlyDVJ_ + pttShapeDVJ_ + refusedDVJ_;
}

void handler::complete(const Completion& completion) {
  // completed_ makes closing at-most-once per refresh: later flags, refusals or a second report
  // reach this point and return.
  if (completed_) return;
  completed_ = true;
  if (loadFailed_) {
    emitOutcome(false, "the timetable load did not complete", completion.port);
  } else if (failedDVJ_ != 0 || refusedDVJ_ != 0) {
    std::string why;
    if (failedDVJ_ != 0) why = std::to_string(failedDVJ_) + " journeys not stored in the database";
    if (refusedDVJ_ != 0) {
      why += (why.empty() ? "" : ", ") + std::to_string(refusedDVJ_) + " journeys without a shape";
    }
    emitOutcome(false, why, completion.port);
  } else {
    DateTrigger done;
    done.date = refreshDate_;
    // Only a successful close logs the completion key of the input that closed it; failures are
    // logged in emitOutcome.
    ZWLogger::InfoMessage(completion.logSource, completion.messageKey, done);
    emitOutcome(true, "", completion.port);
  }
}

void handler::emitOutcome(bool status, const std::string& why, FLQ::uint32 port) {
  RefreshOutcome outcome;
  outcome.date = refreshDate_;
  outcome.status = status;
  outcome.totalDVJ = totalDVJ_;
  outcome.badDVJ = badDVJ_;
  outcome.pttOnlyDVJ = pttOnlyDVJ_;
  outcome.pttShapeDVJ = pttShapeDVJ_;
  outcome.failedDVJ = failedDVJ_;
  outcome.refusedDVJ = refusedDVJ_;
  // The failure line carries the reason and counts(); the outcome is submitted either way.
  if (!status) {
    ZWLogger::Error(failureLogSource_, "refresh of date " + refreshDate_.toUTF8() + " failed (" +
                                           why + "): " + counts());
  }
  submit(outcome, port);
}

std::string handler::counts() const {
  return std::to_string(totalDVJ_) + " journeys, " + std::to_string(badDVJ_) + " rejected, " +
         std::to_string(pttOnlyDVJ_) + " on existing shapes, " + std::to_string(pttShapeDVJ_) +
         " new shapes requested, " + std::to_string(failedDVJ_) + " not stored, " +
         std::to_string(refusedDVJ_) + " without a shape";
}

void handler::reportUnfinished(bool record) {
  // Nothing to report before the report arrives or after the refresh has closed.
  if (!receivedPTTReport_ || completed_) return;
  // Once: the next start or shutdown must not repeat it.
  completed_ = true;
  // At a new start, the failure is emitted on the report's completion port. At shutdown it is only
  // logged, with the failure key and the counts.
  if (record) {
    emitOutcome(false, "never completed", byReport_.port);
    return;
  }
  DateTrigger param;
  param.date = refreshDate_;
  ZWLogger::ErrorMessage(failureLogSource_, failureMessageKey_, param);
  ZWLogger::Error(failureLogSource_,
                  "refresh of date " + refreshDate_.toUTF8() + " never completed: " + counts());
}

void handler::prepareToShutdown() {
  // Takes the same mutex as process, so shutdown cannot overlap a tuple that is changing the
  // counters.
  FLQ::AutoPortMutex lock(mutex_, *this);
  reportUnfinished(false);
}

FLQ_REGISTER_OPERATOR("shapeConstructor::shapeDBExecutor::handler",
                      shapeConstructor::shapeDBExecutor::handler);

}  // namespace shapeConstructor::shapeDBExecutor
