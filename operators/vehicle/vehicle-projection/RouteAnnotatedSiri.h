// siriHandler::RouteAnnotatedSiri: pairs each vehicle activity (left, port 0) with the journey
// shapes kept for its journey pattern (right, port 1) and emits RouteAnnotatedActivity on port 0.
//
// A windowed equality join (platform/runtime/toolkit/EqualityJoin.h states the window, marker and
// metric rules and the runtime constants windowCountLHS, triggerCountLHS, windowCountRHS,
// triggerCountRHS). Both keys are journeyPatternRef, compared by code points. With windowCountLHS 0
// and windowCountRHS 1, every activity is paired with the shape last published for its pattern. An
// activity of a pattern without a shape yet is held until the pattern's first shape comes (the
// positions a restart takes in before the day's shapes are published), at most holdCountLHS of
// them, default kHeldActivities; beyond, and when the shapes' input ends, they are dropped,
// counted (nHeldDroppedLHS) and said. Nothing is checkpointed.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/toolkit/EqualityJoin.h"

namespace siriHandler {

class RouteAnnotatedSiri
    : public FLQ::EqualityJoin<VehicleActivity, com::orvik::qrl::pendar::lumo::main::JourneyShape,
                               RouteAnnotatedActivity> {
 public:
  // A minute of reports of 2,000 buses reporting every 10 to 30 s: the positions of a big fleet
  // taken in while a restart loads the network and publishes the shapes. About 0.4 KB each.
  static constexpr FLQ::int32 kHeldActivities = 10000;

  explicit RouteAnnotatedSiri(FLQ::OperatorContext& context)
      : EqualityJoin(context, kHeldActivities) {}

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
