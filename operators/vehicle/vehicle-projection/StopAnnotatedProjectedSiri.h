// siriHandler::StopAnnotatedProjectedSiri: pairs each projected activity (left, port 0) with the
// stop lists kept for its journey pattern (right, port 1) and emits StopAnnotatedProjection on
// port 0.
//
// A windowed equality join configured as siriHandler::RouteAnnotatedSiri is, holding a projection
// whose pattern has no stop list yet as that join holds an activity, up to kHeldProjections by
// default (a projection carries its shape, kilobytes; the shape constructor sends a pattern's stop
// list before its shape, so few ever wait here). The left key is the
// vehicle's own journey pattern, route.siri.journeyPatternRef (not that of route.shape); the right
// key is the stop list's journeyPatternRef. The join compares no shape ids: a pair whose stop list
// belongs to another shape than the projection is dropped by the validation that reads it.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/toolkit/EqualityJoin.h"

namespace siriHandler {

class StopAnnotatedProjectedSiri
    : public FLQ::EqualityJoin<ProjectedActivity,
                               com::orvik::qrl::pendar::lumo::main::JourneyStopShape,
                               StopAnnotatedProjection> {
 public:
  static constexpr FLQ::int32 kHeldProjections = 1000;

  explicit StopAnnotatedProjectedSiri(FLQ::OperatorContext& context)
      : EqualityJoin(context, kHeldProjections) {}

 protected:
  const FLQ::ustring& leftKey(const ProjectedActivity& activity) const override {
    return activity.route.siri.journeyPatternRef;
  }
  const FLQ::ustring& rightKey(
      const com::orvik::qrl::pendar::lumo::main::JourneyStopShape& stops) const override {
    return stops.journeyPatternRef;
  }
  void combine(const ProjectedActivity& activity,
               const com::orvik::qrl::pendar::lumo::main::JourneyStopShape& stops,
               StopAnnotatedProjection& out) const override {
    out.proj = activity;
    out.stops = stops;
  }
};

}  // namespace siriHandler
