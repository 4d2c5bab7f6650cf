// siriHandler::BusRouteProjection: projects the reported position of each RouteAnnotatedActivity
// (port 0) onto the packed shape of its paired journey shape and emits the record with its
// projection as ProjectedActivity (port 0).
//
// Runtime constant: initialProjection (ShapeProjection text form), the initial value of the state
// variable Out, which then holds the projection of the last record (checkpointed).
//
// A record that cannot be projected (an empty or unreadable packed shape, a position that is not
// one, an error of the geodesy binding) yields no output: it is logged (BQRZW0026E for the shape,
// BQRZW0008E for the position), counted in the metric nInvalidProjections and dropped. Every other
// record yields exactly one output. Window markers are forwarded. With inputs on several threads
// each record (projection, output and its submission) is handled under the operator mutex.
//
// The output record is kept between records: assigning a record of the same shape length into it
// reuses its storage, which matters with shapes of a thousand vertices.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "platform/runtime/Operator.h"

namespace siriHandler {

class BusRouteProjection : public FLQ::Operator {
 public:
  explicit BusRouteProjection(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

 private:
  bool project(const RouteAnnotatedActivity& in);

  FLQ::Mutex mutex_;
  ShapeProjection projection_;
  ProjectedActivity out_;
  FLQ::Metric& invalid_ = getCustomMetric("nInvalidProjections");
};

}  // namespace siriHandler
