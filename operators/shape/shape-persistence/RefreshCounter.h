// shapeConstructor::shapeDBExecutor::handler: counts the outcomes of the day's timetable journeys
// against the load report and announces the completed refresh.
//
// Inputs: 0 DateTrigger (refresh start: the date passed on by the shape constructor), 1
// PTTMonitorReport (the load report), 2 StatusFlag (a journey assigned to an existing shape), 3
// StatusFlag (a new shape requested), 4 (optional) DatedJourneyKey (a journey the shape
// constructor refused a shape). Outputs (two): the passed-on DateTrigger; the closed refresh as a
// RefreshOutcome (date, status and counts), for refresh_result.
// Runtime constants: startTotalDVJ, startBadDVJ, startPttOnlyDVJ, startPttShapeDVJ (uint64),
// startReceivedPTTReport (boolean), datePort (uint32), reportReceivedValue (boolean); for each of
// the inputs 1, 2, 3 (prefix report, pttOnly, pttShape): <prefix>Threshold (uint64),
// <prefix>LogSource, <prefix>MessageKey (BQRZW0100I), <prefix>CompletionPort (uint32);
// initialTotalDVJ, initialBadDVJ, initialPttOnlyDVJ, initialPttShapeDVJ (uint64),
// initialReceivedPTTReport (boolean); failureLogSource, failureMessageKey (BQRZW0102E).
// State, in checkpoint order: refreshDate, totalDVJ, badDVJ, pttOnlyDVJ, pttShapeDVJ,
// receivedPTTReport, completed, failedDVJ, loadFailed, refusedDVJ.
//
// A DateTrigger starts a refresh: the totals go back to their start settings and the date is
// passed on. Every flag and refusal counts for the refresh current when it arrives. Once the
// report has come and vjCount (> the arriving input's threshold, strict; input 4 takes the
// report's completion settings) equals rejected + assigned + requested + refused, the refresh
// completes, once: when every flag said success and no journey was refused it is logged
// (BQRZW0100I) and emitted with status true on the completing input's port. It fails instead,
// logged with its counts and emitted with status false (Nil then logs BQRZW0102E), when some flag
// said failure, when a journey was refused (its buses get no forecast), or when the report is of a
// load that did not complete (responseCode kLoadFailedCode); such a load's refresh closes once its
// own journeys are counted, even with none. A refresh whose report came but that
// never completed fails the same way at the next refresh start; at shutdown it is only logged
// (BQRZW0102E and its counts). Handlers hold the state mutex, log calls and submissions included.
// Nothing throws.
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
  void onRefused();
  // Whether the counts of the refresh in hand add up, `total` exceeding `threshold` unless the load
  // failed.
  bool countsComplete(FLQ::uint64 threshold) const;
  void complete(const Completion& completion);
  // Logs the refresh in hand as failed when its report came and it never completed, and emits its
  // failed outcome when `record`.
  void reportUnfinished(bool record);
  // The refresh in hand with `status`; logged with its counts and `why` when it failed.
  void emitOutcome(bool status, const std::string& why, FLQ::uint32 port);
  // The counts of the refresh in hand, as the failure lines give them.
  std::string counts() const;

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
  FLQ::uint64 failedDVJ_ = 0;        // flags of this refresh whose status is false
  FLQ::boolean loadFailed_ = false;  // the report is of a load that did not complete
  FLQ::uint64 refusedDVJ_ = 0;       // journeys the shape constructor refused a shape
};

}  // namespace shapeConstructor::shapeDBExecutor
