// The stop of a journey pattern nearest, along the journey shape, to a projected position. Offsets
// only, in metres from the start of the shape; no geographic distance is computed.
//
// Stateless; any thread may call them.
#pragma once

#include "operators/vehicle/projection-records/ProjectionRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Chooses, among stops.location (ascending offsets), the stop nearest to pos.offset: a position on
// a stop's offset gets that stop at 0, one before the first or beyond the last stop gets that end
// stop, one between two stops the nearer of them (the stop ahead on a tie). Writes the stop's
// stopRef into nearestStopID and its index into stopIndex and returns the along-route distance,
// metres, 0 or more. A NaN offset has no nearest stop: it gets the stop of the first probe,
// index (n - 1) / 2, and the distance NaN. An empty stop list raises
// FLQRuntimeIndexOutOfBoundsException before either out-parameter is written. Offsets that do not
// ascend give a stop chosen by the probe order.
FLQ::float64 getNearestStop(const siriHandler::ShapeProjection& pos, const JourneyStopShape& stops,
                            FLQ::ustring& nearestStopID, FLQ::int32& stopIndex);

// Chooses between the stop ahead (`next`) and the stop behind (`piror`) of pos.offset: the stop
// ahead when it is at least as near, otherwise the stop behind (also when a distance is NaN).
// Writes the out-parameters as getNearestStop does and returns the distance to the chosen stop. An
// index outside stops.location raises FLQRuntimeIndexOutOfBoundsException before either
// out-parameter is written.
FLQ::float64 findMinimalDistance(const siriHandler::ShapeProjection& pos,
                                 const JourneyStopShape& stops, FLQ::int32 next, FLQ::int32 piror,
                                 FLQ::ustring& nearestStopID, FLQ::int32& stopIndex);

}  // namespace com::orvik::qrl::pendar::lumo::main
