// The milestones that the shape constructor publishes for a stored journey shape, read back from
// the database: the shape's stop links (journey_pattern_shape → journey_shape_stop_link), their
// details and stop positions from the spatial tables, then GetStopList and GetMileStoneOffsetList
// with the sample interval, so a stored trajectory has exactly one time per published milestone.
//
// Runs its statements on the caller's session; no state. Returns nothing when the shape is not in
// the database or its stop list cannot be made (GetStopList logs which stop or link is missing).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/Types.h"

namespace soci {
class session;
}

namespace JourneyShapeHistory {

struct ShapeMilestones {
  std::string journeyPatternRef;
  std::vector<double> offsets_m;  // in milestone order
};

std::optional<ShapeMilestones> LoadShapeMilestones(soci::session& session, FLQ::int64 shape_id,
                                                   FLQ::int32 sample_interval);

}  // namespace JourneyShapeHistory
