/*
 * Converts each projected row's reported WGS84 position into web map x and y and copies every
 * other field into the cache row. The constructor registers thisX and thisY as checkpointed state.
 * assign converts first into those members, then builds the row from them.
 */
#include "operators/vehicle/vehicle-projection/ProjectedSiriCacheDB.h"

#include "platform/geodesy-binding/GeodesyBinding.h"

namespace siriHandler {

ProjectedSiriCacheDB::ProjectedSiriCacheDB(FLQ::OperatorContext& context) : Functor(context) {
  // Declared after thisX, which fixes the checkpoint order that a restore reads back.
  declareStateVariable("thisX", thisX_);
  declareStateVariable("thisY", thisY_);
}

bool ProjectedSiriCacheDB::assign(const ProjectedActivityRow& in, ProjectedActivityCacheRow& out) {
  // The conversion writes y first and x second.
  GIS::wgs84toOpenLayer(in.rawLatitude, in.rawLongitude, thisY_, thisX_);
  out.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
  out.dataFrameRef = in.dataFrameRef;
  out.vehicle = in.vehicle;
  out.recordTime = in.recordTime;
  out.rawLongitude = in.rawLongitude;
  out.rawLatitude = in.rawLatitude;
  out.x = thisX_;
  out.y = thisY_;
  out.projectedOffset = in.projectedOffset;
  out.atStop = in.atStop;
  out.speed = in.speed;
  out.onRoute = in.onRoute;
  out.delay = in.delay;
  out.validFlag = in.validFlag;
  out.nearestStopID = in.nearestStopID;
  return true;
}

FLQ_REGISTER_OPERATOR("siriHandler::ProjectedSiriCacheDB", siriHandler::ProjectedSiriCacheDB);

}  // namespace siriHandler
