// shapeConstructor::shapeDBExecutor::handler: counts the outcomes of the day's timetable journeys
// against the load report and announces the completed refresh.
//
// Inputs: 0 DateTrigger (refresh start: the date passed on by the shape constructor), 1
// PTTMonitorReport (the load report), 2 StatusFlag (a journey assigned to an existing shape), 3
// StatusFlag (a new shape requested). Outputs (two): DateTrigger.
// Runtime constants: startTotalDVJ, startBadDVJ, startPttOnlyDVJ, startPttShapeDVJ (uint64),
// startReceivedPTTReport (boolean), datePort (uint32), reportReceivedValue (boolean); for each of
// the inputs 1, 2, 3 (prefix report, pttOnly, pttShape): <prefix>Threshold (uint64),
// <prefix>LogSource, <prefix>MessageKey (BQRZW0100I), <prefix>CompletionPort (uint32);
// initialTotalDVJ, initialBadDVJ, initialPttOnlyDVJ, initialPttShapeDVJ (uint64),
// initialReceivedPTTReport (boolean); failureLogSource, failureMessageKey (BQRZW0102E).
// State, in checkpoint order: refreshDate, totalDVJ, badDVJ, pttOnlyDVJ, pttShapeDVJ,
// receivedPTTReport, completed, failedDVJ.
//
// A DateTrigger starts a refresh: the totals go back to their start settings and the date is
// passed on. Every flag counts for the refresh current when it arrives. Once the report has come
// and vjCount (> the arriving input's threshold, strict) equals rejected + assigned + requested,
// the refresh completes, once: when every flag said success it is logged (BQRZW0100I) and its
// date emitted on the completing input's port; when some flag said failure it is logged as failed
// (BQRZW0102E) and not emitted. A refresh whose report came but that never completed is logged as
// failed, with its counts, at the next refresh start and at shutdown. Handlers hold the state
// mutex, log calls and submissions included. Nothing throws.
#pragma once

#include "platform/runtime/Operator.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"

namespace shapeConstructor::shapeDBExecutor {

class handler : public FLQ::Operator {
 public:
  explicit handler(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void prepareToShutdown() override;
  using Operator::process;

 private:
  // What completes a refresh through one input.
  struct Completion {
    FLQ::uint64 threshold = 0;
    FLQ::rstring logSource;
    FLQ::rstring messageKey;
    FLQ::uint32 port = 0;
  };
  Completion readCompletion(const std::string& prefix) const;
  void onStart(const com::orvik::qrl::pendar::lumo::main::DateTrigger& trigger);
  void onReport(const com::orvik::qrl::pendar::lumo::main::PTTMonitorReport& report);
  void onFlag(const com::orvik::qrl::pendar::lumo::main::StatusFlag& flag, FLQ::uint64& counter,
              const Completion& completion);
  void complete(const Completion& completion);
  // Logs the refresh in hand as failed when its report came and it never completed.
  void reportUnfinished();

  FLQ::uint64 startTotalDVJ_ = 0, startBadDVJ_ = 0, startPttOnlyDVJ_ = 0, startPttShapeDVJ_ = 0;
  FLQ::boolean startReceivedPTTReport_ = false;
  FLQ::uint32 datePort_ = 0;
  FLQ::boolean reportReceivedValue_ = true;
  Completion byReport_, byPttOnly_, byPttShape_;
  FLQ::rstring failureLogSource_;
  FLQ::rstring failureMessageKey_;

  FLQ::Mutex mutex_;
  FLQ::ustring refreshDate_;
  FLQ::uint64 totalDVJ_ = 0;
  FLQ::uint64 badDVJ_ = 0;
  FLQ::uint64 pttOnlyDVJ_ = 0;
  FLQ::uint64 pttShapeDVJ_ = 0;
  FLQ::boolean receivedPTTReport_ = false;
  FLQ::boolean completed_ = false;
  FLQ::uint64 failedDVJ_ = 0;  // flags of this refresh whose status is false
};

}  // namespace shapeConstructor::shapeDBExecutor
