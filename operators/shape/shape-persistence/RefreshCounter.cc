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
  byReport_ = readCompletion("report");
  byPttOnly_ = readCompletion("pttOnly");
  byPttShape_ = readCompletion("pttShape");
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
}

handler::Completion handler::readCompletion(const std::string& prefix) const {
  Completion c;
  initRTC(prefix + "Threshold", c.threshold);
  initRTC(prefix + "LogSource", c.logSource);
  initRTC(prefix + "MessageKey", c.messageKey);
  initRTC(prefix + "CompletionPort", c.port);
  return c;
}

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
    default:
      onFlag(tuple.as<StatusFlag>(), pttShapeDVJ_, byPttShape_);
      break;
  }
}

void handler::onStart(const DateTrigger& trigger) {
  reportUnfinished();
  refreshDate_ = trigger.date;
  totalDVJ_ = startTotalDVJ_;
  badDVJ_ = startBadDVJ_;
  pttOnlyDVJ_ = startPttOnlyDVJ_;
  pttShapeDVJ_ = startPttShapeDVJ_;
  receivedPTTReport_ = startReceivedPTTReport_;
  completed_ = false;
  failedDVJ_ = 0;
  submit(trigger, datePort_);
}

void handler::onReport(const PTTMonitorReport& report) {
  refreshDate_ = report.date;
  totalDVJ_ = report.vjCount;
  badDVJ_ = report.badCount;
  receivedPTTReport_ = reportReceivedValue_;
  if (report.vjCount > byReport_.threshold &&
      report.vjCount == report.badCount + pttOnlyDVJ_ + pttShapeDVJ_) {
    complete(byReport_);
  }
}

void handler::onFlag(const StatusFlag& flag, FLQ::uint64& counter, const Completion& completion) {
  ++counter;
  if (!flag.status) ++failedDVJ_;
  if (receivedPTTReport_ && totalDVJ_ > completion.threshold &&
      totalDVJ_ == pttOnlyDVJ_ + pttShapeDVJ_ + badDVJ_) {
    complete(completion);
  }
}

void handler::complete(const Completion& completion) {
  if (completed_) return;
  completed_ = true;
  DateTrigger done;
  done.date = refreshDate_;
  if (failedDVJ_ != 0) {
    ZWLogger::ErrorMessage(failureLogSource_, failureMessageKey_, done);
    ZWLogger::Error(failureLogSource_, "refresh of date " + refreshDate_.toUTF8() + ": " +
                                           std::to_string(failedDVJ_) + " of " +
                                           std::to_string(totalDVJ_) +
                                           " journeys not stored in the database");
    return;
  }
  ZWLogger::InfoMessage(completion.logSource, completion.messageKey, done);
  submit(done, completion.port);
}

void handler::reportUnfinished() {
  if (!receivedPTTReport_ || completed_) return;
  DateTrigger param;
  param.date = refreshDate_;
  ZWLogger::ErrorMessage(failureLogSource_, failureMessageKey_, param);
  ZWLogger::Error(failureLogSource_, "refresh of date " + refreshDate_.toUTF8() +
                                         " never completed: " + std::to_string(totalDVJ_) +
                                         " journeys, " + std::to_string(badDVJ_) + " rejected, " +
                                         std::to_string(pttOnlyDVJ_) + " on existing shapes, " +
                                         std::to_string(pttShapeDVJ_) + " new shapes requested");
  // Logged once: the next start or shutdown must not repeat it.
  completed_ = true;
}

void handler::prepareToShutdown() {
  FLQ::AutoPortMutex lock(mutex_, *this);
  reportUnfinished();
}

FLQ_REGISTER_OPERATOR("shapeConstructor::shapeDBExecutor::handler",
                      shapeConstructor::shapeDBExecutor::handler);

}  // namespace shapeConstructor::shapeDBExecutor
