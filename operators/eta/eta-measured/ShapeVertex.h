// Vertex words of a packed shape (platform/geodesy-binding/PackedShape.cc has the layout): the
// measured-record operator names shape segments by them.
#pragma once

#include "operators/eta/eta-measured/MeasuredTypes.h"

namespace etaFused {

// Sets y to word 4 * seqnum + 1 and x to word 4 * seqnum + 2 of `shape`, the packed latitude and
// longitude of vertex `seqnum`. Throws FLQRuntimeInvalidArgumentException "invalid Shape object"
// for an empty list (GIS::shapeSize), and "Shape sequence index out of bound " followed by seqnum
// when seqnum is not below the point count.
void GIS_shapeYXAt(const geometry_t& shape, FLQ::uint64 seqnum, FLQ::uint32& y, FLQ::uint32& x);

}  // namespace etaFused
