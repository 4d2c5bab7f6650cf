// JourneyShapeHistory::historyDBLoader::HistoryQuery: the gate of the initial history load. Each
// SampleIntervalTrigger passes (logged once per record under logSource/logKey, BQRZW0104I, no
// parameters, then submitted unchanged on outputPort) when the load switch is on, and is dropped
// silently when it is off. Window markers are not passed on; the final marker by the runtime's
// rule.
//
// Settings: loadSwitch (text of a boolean), logSource, logKey, outputPort (uint32), and
// triggerIterations: the `iterations` of the HistoryQueryTrigger beacon (one value in the
// application description). Construction refuses, naming the operator and the constant, a switch
// that is no boolean, and a switched-on load whose trigger does not run exactly once: with 0 runs
// the point query never ends its load, so the adapter would hold every notice for ever; with more
// it would take every stored journey in as often.
//
// Threads: each record is handled under the state mutex when inputs arrive on several threads.
#pragma once

#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/Mutex.h"
#include "platform/runtime/Operator.h"

namespace JourneyShapeHistory::historyDBLoader {

class HistoryQuery : public FLQ::Operator {
 public:
  explicit HistoryQuery(FLQ::OperatorContext& context);
  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  FLQ::Mutex mutex_;
  bool load_ = false;
  FLQ::rstring log_source_;
  FLQ::rstring log_key_;
  FLQ::uint32 port_ = 0;
};

}  // namespace JourneyShapeHistory::historyDBLoader
