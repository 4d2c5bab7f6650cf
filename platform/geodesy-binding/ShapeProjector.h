// Projection of a position onto a packed shape: the nearest point of the polyline, measured
// geodesically on the shape's ellipsoid.
//
// Any thread may call it; it keeps no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/geodesy-binding/PackedShape.h"

namespace GIS {

struct ShapePoint {
  double distance;   // metres from the position to the projected point
  double offset;     // metres along the shape from vertex 0 to the projected point
  double latitude;   // degrees
  double longitude;  // degrees
  // Segment holding the projected point: segment k runs from vertex k to vertex k + 1, so that
  // offset(k) <= offset <= offset(k + 1). A one-vertex shape has the single segment 0.
  std::uint64_t seqnum;
};

// The nearest point of `shape` to (latitude, longitude). At a vertex the offset is exactly the
// vertex's packed offset. Where two segments are equally near, the earlier one wins.
// A shape without vertices or not in the packed format, or a position with NaN, a latitude outside
// [-90, 90] or a longitude outside [-180, 180], gives NaN distance, offset and coordinates and
// seqnum 0.
ShapePoint projectOntoShape(const PackedShape& shape, double latitude, double longitude);

// projectOntoShape's point, and the passes of the shape near the position: the stretches of the
// polyline within `radius_m` metres of it (where the shape runs by the position more than once: out
// and back over one street, a loop through its own start, a figure-eight's crossing). Each pass is
// given as its own nearest point, in shape order, the pass holding the returned point as exactly
// that point; of more than `most` passes only the `most` nearest, the returned point's among them.
// `passes` is cleared, and filled only when two or more passes lie within the radius; with one or
// none, or a radius not above 0, the result is projectOntoShape's alone.
ShapePoint projectOntoShapePasses(const PackedShape& shape, double latitude, double longitude,
                                  double radius_m, std::vector<ShapePoint>& passes,
                                  std::size_t most = SIZE_MAX);

}  // namespace GIS
