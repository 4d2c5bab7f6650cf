// siriHandler::SiriSorted: passes every VehicleActivity on unchanged and in arrival order, as its
// own stage between the conversion and the consumers of typed vehicle activity. No filtering, no
// state, no copy: the record handed in is the record submitted. Window markers are forwarded as they
// arrive, the final marker once.
#pragma once

#include "operators/vehicle/records/VehicleActivity.h"
#include "platform/runtime/Filter.h"

namespace siriHandler {

class SiriSorted : public FLQ::Filter<VehicleActivity> {
 public:
  explicit SiriSorted(FLQ::OperatorContext& context);
};

}  // namespace siriHandler
