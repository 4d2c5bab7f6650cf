// forecastSink::FilteredFusedOut: forwards every fused forecast (EtaForecast, input 0) unchanged
// on output passThroughPort.
//
// Runtime constant: passThroughPort (uint32); the operator has one output, so anything but 0 fails
// construction naming the operator and the constant.
//
// Threads: with inputs on several threads each record is submitted under the operator mutex. The
// first final marker is forwarded once; no state, nothing checkpointed.
#pragma once

#include "platform/runtime/Operator.h"

namespace forecastSink {

class FilteredFusedOut : public FLQ::Operator {
 public:
  explicit FilteredFusedOut(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  FLQ::uint32 passThroughPort_ = 0;
  FLQ::Mutex mutex_;
};

}  // namespace forecastSink
