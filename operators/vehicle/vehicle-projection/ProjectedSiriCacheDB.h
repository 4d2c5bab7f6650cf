// siriHandler::ProjectedSiriCacheDB: turns each ProjectedActivityRow (port 0) into one
// ProjectedActivityCacheRow (port 0): the same row with the reported (raw) position in web map
// coordinates x, y (GIS::wgs84toOpenLayer), without the projected coordinates, the distance and
// the time offset.
//
// No settings. State variables thisX and thisY (float64) hold the map coordinates of the current
// record and are checkpointed in that order. Positions are not checked: what the conversion gives
// (NaN for a position that is not one) goes into the row. Window markers are forwarded. With
// inputs on several threads the conversion and the build of the row run under the operator mutex.
#pragma once

#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "platform/runtime/Functor.h"

namespace siriHandler {

class ProjectedSiriCacheDB : public FLQ::Functor<ProjectedActivityRow, ProjectedActivityCacheRow> {
 public:
  explicit ProjectedSiriCacheDB(FLQ::OperatorContext& context);

 protected:
  bool assign(const ProjectedActivityRow& in, ProjectedActivityCacheRow& out) override;

 private:
  FLQ::float64 thisX_ = 0;
  FLQ::float64 thisY_ = 0;
};

}  // namespace siriHandler
