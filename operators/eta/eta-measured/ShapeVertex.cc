/*
 * Reads the packed y and x words of one shape vertex after checking it against the point count.
 */
#include "operators/eta/eta-measured/ShapeVertex.h"

#include <string>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/Errors.h"

namespace etaFused {

void GIS_shapeYXAt(const geometry_t& shape, FLQ::uint64 seqnum, FLQ::uint32& y, FLQ::uint32& x) {
  if (seqnum >= GIS::shapeSize(shape)) {
    throw FLQ::FLQRuntimeInvalidArgumentException("Shape sequence index out of bound " +
                                                  std::to_string(seqnum));
  }
  // Vertices lie four words apart; y and x are the second and third word.
  y = shape[4 * seqnum + 1];
  x = shape[4 * seqnum + 2];
}

}  // namespace etaFused
