// siriHandler::SiriDB: turns each VehicleActivity into one VehicleActivityRow for the database
// sink, writing the at-stop flag as `atStopTrueText` or `atStopFalseText` (runtime constants,
// rstring, required; either may be empty). No filtering, no state; window markers are forwarded as
// they arrive, the final marker once.
#pragma once

#include "operators/vehicle/records/VehicleActivity.h"
#include "operators/vehicle/records/VehicleActivityRow.h"
#include "platform/runtime/Functor.h"

namespace siriHandler {

class SiriDB : public FLQ::Functor<VehicleActivity, VehicleActivityRow> {
 public:
  explicit SiriDB(FLQ::OperatorContext& context);

 protected:
  bool assign(const VehicleActivity& in, VehicleActivityRow& out) override;

 private:
  FLQ::rstring atStopFalseText_;
  FLQ::rstring atStopTrueText_;
};

}  // namespace siriHandler
