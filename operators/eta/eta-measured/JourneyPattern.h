// The shape data that etaFused::EtaMeasuredRecord keeps per journey pattern: the packed polyline of
// the last accepted JourneyShape and the stops of the last accepted JourneyStopShape, under one
// shape id and version.
//
// Version rules, the same for both inputs (update): a record of the entry's shape id always takes
// effect and sets the version it carries, older or not, leaving the other input's data alone; a
// record of another shape id with an older version is ignored; one with an equal or newer version
// takes the entry over and empties the other input's data until that input sends the same id.
// Nothing is validated: an empty list is stored as it comes and leaves the entry incomplete.
#pragma once

#include <map>
#include <utility>
#include <vector>

#include "operators/eta/eta-measured/MeasuredTypes.h"
#include "records/JourneyShapeRecords.h"

namespace etaFused {

struct journey_pattern_t {
  using stop_iterator = FLQ::list<com::orvik::qrl::pendar::lumo::main::StopOnShape>::const_iterator;

  shapeId_t shapeId = 0;
  shapeVersion_t shapeVersion = 0;
  geometry_t geometry;                                     // empty until a shape arrives
  std::vector<std::pair<FLQ::ustring, offset_t>> offsets;  // (stopRef, offset), journey order

  // From a stop list (geometry empty) or from a shape (offsets empty).
  journey_pattern_t(shapeId_t si, shapeVersion_t sv, stop_iterator itBegin, stop_iterator itEnd);
  journey_pattern_t(shapeId_t si, shapeVersion_t sv, geometry_t geom);

  // Applies a stop list or a shape under the version rules above.
  void update(shapeId_t si, shapeVersion_t sv, stop_iterator itBegin, stop_iterator itEnd);
  void update(shapeId_t si, shapeVersion_t sv, geometry_t geom);

  // Replaces offsets by (stopRef, offset) of each element of the range, in order; duplicates stay.
  void copyOffsets(stop_iterator itor, stop_iterator itEnd);
  // Both a shape and a stop list of the entry's shape id are held.
  bool isComplete() const { return !geometry.empty() && !offsets.empty(); }
};

using jp_map_t = std::map<FLQ::ustring, journey_pattern_t>;

}  // namespace etaFused
