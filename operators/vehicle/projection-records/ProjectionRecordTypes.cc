// Registers every record type of the projection road with the runtime when the library is loaded,
// so that a record of any of them can be made from its type string; a type string that does not
// match its members aborts the load with both strings.
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "operators/vehicle/projection-records/ProjectionMessageParams.h"
#include "operators/vehicle/projection-records/ProjectionRecords.h"

namespace siriHandler {
namespace {

template <class... T>
bool registerAll() {
  (FLQ::TupleRegistry::instance().add(T::descriptor()), ...);
  return true;
}

const bool kRegistered =
    registerAll<RouteAnnotatedActivity, ShapeProjection, ProjectedActivity, StopAnnotatedProjection,
                ProjectedActivityRow, ProjectedActivityCacheRow, LastOffsetRecord,
                BusPositionRecord, CountParam, OffRouteParam, DecreasingOffsetParam,
                NearestStopParam, JourneyPatternParam, CoordinatesParam>();

}  // namespace
}  // namespace siriHandler
