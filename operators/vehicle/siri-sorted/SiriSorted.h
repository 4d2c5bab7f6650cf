// siriHandler::SiriSorted: passes every VehicleActivity on unchanged and in arrival order, as its
// own stage between the conversion and the consumers of typed vehicle activity. No filtering, no
// state; window markers are forwarded as they arrive, the final marker once.
#pragma once

#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/runtime/Functor.h"

namespace siriHandler {

class SiriSorted : public FLQ::Functor<VehicleActivity, VehicleActivity> {
 public:
  explicit SiriSorted(FLQ::OperatorContext& context);

 protected:
  bool assign(const VehicleActivity& in, VehicleActivity& out) override;
};

}  // namespace siriHandler
