// siriHandler::RouteAnnotatedSiri: pairs each vehicle activity (left, port 0) with the journey
// shapes kept for its journey pattern (right, port 1) and emits RouteAnnotatedActivity on port 0.
//
// A windowed equality join (platform/runtime/toolkit/EqualityJoin.h states the window, marker and
// metric rules and the runtime constants windowCountLHS, triggerCountLHS, windowCountRHS,
// triggerCountRHS). Both keys are journeyPatternRef, compared by code points. With windowCountLHS 0
// and windowCountRHS 1, every activity is paired with the shape last published for its pattern; an
// activity of a pattern without a shape is dropped silently. Nothing is checkpointed.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/toolkit/EqualityJoin.h"

namespace siriHandler {

class RouteAnnotatedSiri
    : public FLQ::EqualityJoin<VehicleActivity, com::orvik::qrl::pendar::lumo::main::JourneyShape,
                               RouteAnnotatedActivity> {
 public:
  using EqualityJoin::EqualityJoin;

 protected:
  const FLQ::ustring& leftKey(const VehicleActivity& activity) const override {
    return activity.journeyPatternRef;
  }
  const FLQ::ustring& rightKey(
      const com::orvik::qrl::pendar::lumo::main::JourneyShape& shape) const override {
    return shape.journeyPatternRef;
  }
  void combine(const VehicleActivity& activity,
               const com::orvik::qrl::pendar::lumo::main::JourneyShape& shape,
               RouteAnnotatedActivity& out) const override {
    out.siri = activity;
    out.shape = shape;
  }
};

}  // namespace siriHandler
