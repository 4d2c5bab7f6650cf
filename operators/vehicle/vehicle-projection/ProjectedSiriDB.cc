#include "operators/vehicle/vehicle-projection/ProjectedSiriDB.h"

#include <cmath>

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/projection-records/ProjectionMessageParams.h"
#include "operators/vehicle/vehicle-projection/NearestStop.h"
#include "operators/vehicle/vehicle-projection/ShapeEnds.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"

namespace siriHandler {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// A stop list of another journey shape than the one the position was projected onto.
constexpr const char* kStopListMismatchMessage = "BQRZW0003E";
// A position far beyond the last stop: a shape with a wrong point (a link through 0,0, swapped
// coordinates) places its buses millions of metres along and no forecast ever follows.
constexpr const char* kBeyondLastStopMessage = "BQRZW0019E";

LastOffsetRecord stored(const VehicleActivity& siri, FLQ::float64 offset, FLQ::int64 seconds) {
  LastOffsetRecord entry;
  entry.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
  entry.dataFrameRef = siri.dataFrameRef;
  entry.offset = offset;
  entry.recordTime = seconds;
  return entry;
}

}  // namespace

ProjectedSiriDB::ProjectedSiriDB(FLQ::OperatorContext& context)
    : Functor(context), settings_(ProjectedSiriDBSettings::read(context)) {
  initRTC("initialVehicles", vehicles_);
  declareStateVariable("validFlag", validFlag_);
  declareStateVariable("nearestStopID", nearestStopID_);
  declareStateVariable("stopIndex", stopIndex_);
  declareStateVariable("distanceToStop", distanceToStop_);
  declareStateVariable("vehicles", vehicles_);
  declareStateVariable("currentVehicle", currentVehicle_);
  declareStateVariable("thisSeconds", thisSeconds_);
  declareStateVariable("speed", speed_);
  mismatches_.setValue(0);
  beyond_.setValue(0);
  vehicle_count_.setValue(static_cast<FLQ::int64>(vehicles_.size()));
}

// Nearest stop and at-stop validity need the stops of the very shape the offset was measured on.
bool ProjectedSiriDB::filter(const StopAnnotatedProjection& in) {
  if (in.stops.journeyShapeInJourneyPattern_ID ==
      in.proj.route.shape.journeyShapeInJourneyPattern_ID) {
    return true;
  }
  JourneyPatternParam param;
  param.journeyPattern = in.proj.route.siri.journeyPatternRef;
  ZWLogger::ErrorMessage(getName(), kStopListMismatchMessage, param);
  mismatches_.incrementValue();
  return false;
}

bool ProjectedSiriDB::assign(const StopAnnotatedProjection& in, ProjectedActivityRow& out) {
  const VehicleActivity& siri = in.proj.route.siri;
  const ShapeProjection& pos = in.proj.pos;
  currentVehicle_ = siri.vehicle;
  sayBeyondLastStop(in);
  progress(in);
  validate(in);
  forgetIdleVehicles(siri.recordTime.getSeconds());

  out.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
  out.dataFrameRef = siri.dataFrameRef;
  out.vehicle = siri.vehicle;
  out.recordTime = siri.recordTime;
  out.rawLongitude = siri.longitude;
  out.rawLatitude = siri.latitude;
  out.projectedLongitude = pos.longitude;
  out.projectedLatitude = pos.latitude;
  out.projectedOffset = pos.offset;
  out.distance = pos.distance;
  out.atStop = siri.atStop ? settings_.atStopText : settings_.notAtStopText;
  out.speed = speed_;
  out.onRoute =
      settings_.onRouteDistance > pos.distance ? settings_.onRouteText : settings_.offRouteText;
  out.delay = siri.delay;
  out.validFlag = validFlag_;
  out.timeOffset = siri.timeOffset;
  out.nearestStopID = nearestStopID_;
  return true;
}

// Rates the report against the vehicle's last accepted position and sets speed_.
void ProjectedSiriDB::progress(const StopAnnotatedProjection& in) {
  const VehicleActivity& siri = in.proj.route.siri;
  const ShapeProjection& pos = in.proj.pos;
  const FLQ::int64 seconds = siri.recordTime.getSeconds();
  auto it = vehicles_.find(currentVehicle_);
  if (it == vehicles_.end()) {
    vehicles_.emplace(currentVehicle_, stored(siri, pos.offset, seconds));
    speed_ = settings_.firstReportSpeed;
    return;
  }
  LastOffsetRecord& entry = it->second;
  if (entry.datedVehicleJourneyRef != siri.datedVehicleJourneyRef ||
      entry.dataFrameRef != siri.dataFrameRef) {
    entry = stored(siri, pos.offset, seconds);
    speed_ = settings_.newJourneySpeed;
    return;
  }
  thisSeconds_ = seconds;
  if (entry.recordTime >= thisSeconds_) {
    // Same second or older: nothing to measure, and another vehicle's speed must not show here.
    speed_ = settings_.unratedSpeed;
    return;
  }
  if (thisSeconds_ - entry.recordTime > settings_.maxReportGap) {
    // Left as it was, the entry would keep every later report beyond the gap too.
    entry = stored(siri, pos.offset, seconds);
    speed_ = settings_.newJourneySpeed;
    return;
  }
  if (!(pos.distance < settings_.offRouteDistance)) {
    OffRouteParam param;
    param.vehicle = currentVehicle_;
    param.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
    param.distance = pos.distance;
    ZWLogger::ErrorMessage(settings_.offRouteLogSource, settings_.offRouteMessageKey, param);
    speed_ = settings_.offRouteSpeed;
    return;
  }
  const auto lag_s = static_cast<FLQ::float64>(thisSeconds_ - entry.recordTime);
  speed_ = (pos.offset - entry.offset) / lag_s;
  const FLQ::float64 back = entry.offset - pos.offset;
  const ShapeEnds ends = endsOf(GIS::PackedShape(in.proj.route.shape.shape));
  if (ends.closed && ends.length - back < back) {
    // On a shape that ends where it starts, a bus at its end drives on along its start: round
    // the end is forward when it is the shorter way.
    speed_ = (ends.length - back) / lag_s;
    entry = stored(siri, pos.offset, thisSeconds_);
    return;
  }
  if (!(speed_ >= settings_.minimumSpeed)) {
    if (back > settings_.backwardTolerance) {
      DecreasingOffsetParam param;
      param.offset = pos.offset;
      param.preOffset = entry.offset;
      param.vehicle = currentVehicle_;
      param.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
      ZWLogger::ErrorMessage(settings_.decreasingOffsetLogSource,
                             settings_.decreasingOffsetMessageKey, param);
      speed_ = settings_.backwardMoveSpeed;
    } else {
      speed_ = settings_.slowMoveSpeed;
    }
    return;
  }
  entry = stored(siri, pos.offset, thisSeconds_);
}

// The row is kept as it is: it records a report that was received, and the shape is what is wrong.
void ProjectedSiriDB::sayBeyondLastStop(const StopAnnotatedProjection& in) {
  const auto& stops = in.stops.location;
  if (stops.empty() ||
      !(in.proj.pos.offset > stops.back().offset + settings_.beyondLastStopDistance)) {
    return;
  }
  BeyondLastStopParam param;
  param.vehicle = currentVehicle_;
  param.datedVehicleJourneyRef = in.proj.route.siri.datedVehicleJourneyRef;
  param.offset = in.proj.pos.offset;
  param.journeyShape = in.proj.route.shape.journeyShapeInJourneyPattern_ID;
  param.lastStop = stops.back().stopRef;
  param.lastStopOffset = stops.back().offset;
  ZWLogger::ErrorMessage(getName(), kBeyondLastStopMessage, param);
  beyond_.incrementValue();
}

// Sets validFlag_ and nearestStopID_.
void ProjectedSiriDB::validate(const StopAnnotatedProjection& in) {
  const VehicleActivity& siri = in.proj.route.siri;
  const auto& stops = in.stops.location;
  if (!siri.atStop && !settings_.validateAllPositions) {
    validFlag_ = settings_.notValidatedFlag;
    nearestStopID_ = settings_.notValidatedStopID;
    return;
  }
  // An empty list counts as too few whatever the limit: the search needs a stop.
  if (stops.empty() || static_cast<FLQ::int64>(stops.size()) <= settings_.stopCountLimit) {
    validFlag_ = settings_.tooFewStopsFlag;
    nearestStopID_ = settings_.tooFewStopsStopID;
    JourneyPatternParam param;
    param.journeyPattern = siri.journeyPatternRef;
    ZWLogger::ErrorMessage(settings_.tooFewStopsLogSource, settings_.tooFewStopsMessageKey, param);
    return;
  }
  if (std::isnan(in.proj.pos.offset)) {
    // A position without an offset along the shape is near no stop.
    distanceToStop_ = in.proj.pos.offset;
    noStopNear(in, settings_.noStopNearbyStopID);
    return;
  }
  distanceToStop_ = lumo::getNearestStop(in.proj.pos, in.stops, nearestStopID_, stopIndex_);
  if (distanceToStop_ < settings_.alongRouteStopDistance) {
    validFlag_ = settings_.nearStopAlongRouteFlag;
    return;
  }
  const lumo::StopOnShape& stop = stops.at(stopIndex_);
  const FLQ::blist<FLQ::float64, 3> geodesic = GIS::vincentyInverse(
      lumo::Datum::Wgs84, siri.latitude, siri.longitude, stop.latitude, stop.longitude);
  if (geodesic.at(settings_.distanceElementIndex) < settings_.straightStopDistance) {
    validFlag_ = settings_.nearStopStraightFlag;
    return;
  }
  noStopNear(in, nearestStopID_);
}

void ProjectedSiriDB::noStopNear(const StopAnnotatedProjection& in,
                                 const FLQ::ustring& stop_found) {
  const VehicleActivity& siri = in.proj.route.siri;
  if (siri.atStop) {
    NearestStopParam param;
    param.vehicle = siri.vehicle;
    param.datedVehicleJourneyRef = siri.datedVehicleJourneyRef;
    param.nearestStopID = stop_found;
    param.distanceToStop = distanceToStop_;
    ZWLogger::ErrorMessage(settings_.noStopNearbyLogSource, settings_.noStopNearbyMessageKey,
                           param);
  }
  validFlag_ = settings_.noStopNearbyFlag;
  nearestStopID_ = settings_.noStopNearbyStopID;
}

// Forgets, at most once per vehicleTimeout of report time, the vehicles whose stored report lies
// more than vehicleTimeout behind the newest report, so the map follows the live fleet.
void ProjectedSiriDB::forgetIdleVehicles(FLQ::int64 seconds) {
  if (!seen_any_) {
    seen_any_ = true;
    newest_seconds_ = last_sweep_seconds_ = seconds;
  } else if (seconds > newest_seconds_) {
    newest_seconds_ = seconds;
  }
  if (newest_seconds_ - last_sweep_seconds_ >= settings_.vehicleTimeout) {
    const FLQ::int64 oldest_kept = newest_seconds_ - settings_.vehicleTimeout;
    std::erase_if(vehicles_, [&](const auto& v) { return v.second.recordTime < oldest_kept; });
    last_sweep_seconds_ = newest_seconds_;
  }
  vehicle_count_.setValue(static_cast<FLQ::int64>(vehicles_.size()));
}

FLQ_REGISTER_OPERATOR("siriHandler::ProjectedSiriDB", siriHandler::ProjectedSiriDB);

}  // namespace siriHandler
