// siriHandler::BusPosition: turns each ProjectedActivity (port 0) into one BusPositionRecord
// (port 0) for the arrival-time side, and logs the running count of records received.
//
// Runtime constants: onRouteDistance (text holding a float64, metres: a distance strictly below it
// is on route), onRouteValue and offRouteValue (boolean), maxError (text holding a float64, copied
// into every record), countRestart, countInitial, countMaximum (uint64), countLogSource and
// countMessageKey (rstring). The two texts are converted once at construction; a missing setting
// or a text that does not convert throws FLQRuntimeOperatorException naming the operator.
//
// State variables, checkpointed in this order: count (starts at countInitial) and max_uint64
// (countMaximum). For each record the count restarts from countRestart when it equals max_uint64,
// is incremented and logged as an info message with a CountParam before the record is submitted.
// Window markers are forwarded. With inputs on several threads the count and its message run under
// the operator mutex; the output reads no state.
#pragma once

#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/Operator.h"

namespace siriHandler {

class BusPosition : public FLQ::Operator {
 public:
  explicit BusPosition(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  void countRecord();

  FLQ::float64 onRouteDistance_ = 0;
  FLQ::boolean onRouteValue_ = true;
  FLQ::boolean offRouteValue_ = false;
  FLQ::float64 maxError_ = 0;
  FLQ::uint64 countRestart_ = 0;
  FLQ::rstring countLogSource_;
  FLQ::rstring countMessageKey_;

  FLQ::Mutex mutex_;
  FLQ::uint64 count_ = 0;
  FLQ::uint64 max_uint64_ = 0;
};

}  // namespace siriHandler
