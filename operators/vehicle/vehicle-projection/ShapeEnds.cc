/*
 * Measures a packed shape's length and whether its last vertex lies within kClosedWithin_m of its
 * first.
 */
#include "operators/vehicle/vehicle-projection/ShapeEnds.h"

#include "lib/geodesy/GreatArc.h"

namespace siriHandler {

ShapeEnds endsOf(const GIS::PackedShape& shape) {
  const std::size_t n = shape.vertexCount();
  ShapeEnds ends;
  ends.length = shape.offset(n);
  // An empty or single-vertex shape is never closed; the ends are compared by equirectangular
  // distance on the shape's own ellipsoid.
  ends.closed = n > 1 && gis::equiRectangularDistance(shape.ellipsoid(), shape.vertex(0),
                                                      shape.vertex(n - 1)) <= kClosedWithin_m;
  return ends;
}

}  // namespace siriHandler
