// shapeConstructor::shapeDBExecutor::Nil: logs the outcome of each recorded refresh.
//
// Input 0: PTTLoadStatus. No output. Runtime constants: successLogSource, successMessageKey
// (BQRZW0101I), failureLogSource, failureMessageKey (BQRZW0102E). A true status is logged at info
// level, a false one at error level, each with a DateTrigger of the record's date. Punctuation is
// ignored; the log call runs under the operator's mutex.
#pragma once

#include "platform/runtime/Operator.h"

namespace shapeConstructor::shapeDBExecutor {

class Nil : public FLQ::Operator {
 public:
  explicit Nil(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  FLQ::rstring successLogSource_;
  FLQ::rstring successMessageKey_;
  FLQ::rstring failureLogSource_;
  FLQ::rstring failureMessageKey_;
  FLQ::Mutex mutex_;
};

}  // namespace shapeConstructor::shapeDBExecutor
