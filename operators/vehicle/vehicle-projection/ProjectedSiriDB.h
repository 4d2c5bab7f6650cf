// siriHandler::ProjectedSiriDB: turns each StopAnnotatedProjection (port 0) into one
// ProjectedActivityRow (port 0).
//
// Per vehicle it keeps the last accepted position (state `vehicles`) and rates each newer report of
// the same journey and data frame: off route (distance at or above offRouteDistance, logged),
// backward beyond backwardTolerance (logged), slower than minimumSpeed, or accepted with its speed
// in metres per second. The first report of a vehicle, of another journey or data frame, or one
// more than maxReportGap seconds after the stored one starts the vehicle's track afresh; a report
// no newer than the stored one carries unratedSpeed. Then, for reports that say at stop (or all,
// with validateAllPositions), the stop nearest along the shape decides the validity flag, with a
// geodesic check from the reported position as the fallback; a report at stop with no stop near is
// logged. ProjectedSiriDBSettings.h lists the settings; the runtime constant initialVehicles
// (map<ustring, LastOffsetRecord>) seeds `vehicles`.
//
// A pair whose stop list belongs to another journey shape than the projection is not validated:
// it is logged (BQRZW0003E with the journey pattern), counted in the metric nStopListMismatches and
// dropped. A position projected more than beyondLastStopDistance (optional, 1000 m) beyond the last
// stop of its stop list is logged (BQRZW0019E with the vehicle, journey, offset, shape and last
// stop) and counted in the metric nBeyondLastStop; its row is made and rated as any other. A
// vehicle whose stored report lies vehicleTimeout seconds behind the newest report seen
// is forgotten, so `vehicles` holds only the live fleet (metric nVehicles).
//
// State variables, checkpointed in this order: validFlag, nearestStopID, stopIndex,
// distanceToStop, vehicles, currentVehicle, thisSeconds, speed. With inputs on several threads
// each record is handled under the operator mutex. Window markers are forwarded.
#pragma once

#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "operators/vehicle/vehicle-projection/ProjectedSiriDBSettings.h"
#include "platform/runtime/Functor.h"
#include "platform/runtime/Map.h"

namespace siriHandler {

class ProjectedSiriDB : public FLQ::Functor<StopAnnotatedProjection, ProjectedActivityRow> {
 public:
  explicit ProjectedSiriDB(FLQ::OperatorContext& context);

 protected:
  bool filter(const StopAnnotatedProjection& in) override;
  bool assign(const StopAnnotatedProjection& in, ProjectedActivityRow& out) override;

 private:
  void sayBeyondLastStop(const StopAnnotatedProjection& in);
  void progress(const StopAnnotatedProjection& in);
  void validate(const StopAnnotatedProjection& in);
  void noStopNear(const StopAnnotatedProjection& in, const FLQ::ustring& stop_found);
  void forgetIdleVehicles(FLQ::int64 seconds);

  const ProjectedSiriDBSettings settings_;

  FLQ::rstring validFlag_;
  FLQ::ustring nearestStopID_;
  FLQ::int32 stopIndex_ = 0;
  FLQ::float64 distanceToStop_ = 0;
  FLQ::map<FLQ::ustring, LastOffsetRecord> vehicles_;
  FLQ::ustring currentVehicle_;
  FLQ::int64 thisSeconds_ = 0;
  FLQ::float64 speed_ = 0;

  // Newest whole second of a report seen, and when idle vehicles were last looked for.
  FLQ::int64 newest_seconds_ = 0;
  FLQ::int64 last_sweep_seconds_ = 0;
  bool seen_any_ = false;

  FLQ::Metric& mismatches_ = getCustomMetric("nStopListMismatches");
  FLQ::Metric& vehicle_count_ = getCustomMetric("nVehicles");
  FLQ::Metric& beyond_ = getCustomMetric("nBeyondLastStop");
};

}  // namespace siriHandler
