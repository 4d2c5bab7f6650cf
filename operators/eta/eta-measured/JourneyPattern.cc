/*
 * Holds one pattern's shape and stop list under one shape id and version; each update refreshes
 * its own side, and a record of another id that is not older switches the id and clears the other
 * side.
 */
#include "operators/eta/eta-measured/JourneyPattern.h"

namespace etaFused {

journey_pattern_t::journey_pattern_t(shapeId_t si, shapeVersion_t sv, stop_iterator itBegin,
                                     stop_iterator itEnd)
    : shapeId(si), shapeVersion(sv) {
  copyOffsets(itBegin, itEnd);
}

journey_pattern_t::journey_pattern_t(shapeId_t si, shapeVersion_t sv, geometry_t geom)
    : shapeId(si), shapeVersion(sv), geometry(std::move(geom)) {}

void journey_pattern_t::update(shapeId_t si, shapeVersion_t sv, stop_iterator itBegin,
                               stop_iterator itEnd) {
  if (si != shapeId) {
    // An equal version passes this test, so another id with the same version takes the entry over.
    if (shapeVersion > sv) return;
    shapeId = si;
    geometry.clear();
  }
  shapeVersion = sv;
  copyOffsets(itBegin, itEnd);
}

void journey_pattern_t::update(shapeId_t si, shapeVersion_t sv, geometry_t geom) {
  if (si != shapeId) {
    if (shapeVersion > sv) return;
    shapeId = si;
    offsets.clear();
  }
  shapeVersion = sv;
  geometry = std::move(geom);
}

void journey_pattern_t::copyOffsets(stop_iterator itor, stop_iterator itEnd) {
  offsets.clear();
  for (; itor != itEnd; ++itor) offsets.emplace_back(itor->stopRef, itor->offset);
}

}  // namespace etaFused
