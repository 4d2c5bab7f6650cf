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
// Where the shape runs by the position more than once (passes within onRouteDistance of it: out
// and back over one street, a loop, a figure-eight, a stop called at twice), the pass is the one
// the journey's tracker finds likeliest (PassMemory.h); with one pass near, the projection is the
// nearest point of the shape. A position beyond onRouteDistance (GPS noise, a detour) whose shape
// runs by it more than once within positionNoise of the nearest distance (two carriageways) is
// weighed on each of those passes; any other position off the route is weighed at the nearest
// point. Optional runtime constants, each a number as text: onRouteDistance (metres, default 50),
// positionNoise (metres of GPS noise, default 50), maxSpeed (metres per second, default 30) and
// vehicleTimeout (seconds of record time after which an idle journey is forgotten, default 3600);
// a text that does not convert, a negative distance, noise or speed or a timeout not above 0 is
// refused at construction (OperatorContext::refuseRTC). Of many passes near a position the
// nearest 8 count. A projection up to positionNoise behind the journey's last one is emitted at
// that last one (PassMemory.h): standing noise never brings back a stop the bus has passed. The
// trackers are checkpointed as the state variable Passes, so that a runtime restoring the saved
// state finds each journey where it was (lumo's host restores no operator state, so after a
// restart of lumo each journey starts afresh). Metrics: nPassChoices (positions near more than
// one pass), nTrackedJourneys (journeys tracked).
//
// The output record is kept between records: assigning a record of the same shape length into it
// reuses its storage, which matters with shapes of a thousand vertices.
#pragma once

#include <vector>

#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "operators/vehicle/vehicle-projection/PassMemory.h"
#include "platform/runtime/Operator.h"

namespace siriHandler {

class BusRouteProjection : public FLQ::Operator {
 public:
  explicit BusRouteProjection(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  using Operator::process;

  // The pass trackers, as they are checkpointed.
  const PassMemory& passes() const { return passes_; }

 private:
  struct Settings {
    double on_route_m = 50;
    PassSettings passes;
  };
  static Settings readSettings(const FLQ::OperatorContext& context);
  bool project(const RouteAnnotatedActivity& in);

  const Settings settings_;
  FLQ::Mutex mutex_;
  ShapeProjection projection_;
  ProjectedActivity out_;
  PassMemory passes_;
  std::vector<GIS::ShapePoint> candidates_;
  FLQ::Metric& invalid_ = getCustomMetric("nInvalidProjections");
  FLQ::Metric& choices_ = getCustomMetric("nPassChoices");
  FLQ::Metric& journeys_ = getCustomMetric("nTrackedJourneys");
};

}  // namespace siriHandler
