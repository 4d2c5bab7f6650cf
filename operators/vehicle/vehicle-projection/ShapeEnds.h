// A shape's length, and whether it ends where it starts (a loop, out and back to the first stop):
// on such a shape a bus at its end drives on along its start, which the pass tracker follows and
// the validation takes as forward.
#pragma once

#include "platform/geodesy-binding/PackedShape.h"

namespace siriHandler {

struct ShapeEnds {
  double length = 0;
  bool closed = false;
};

// A shape ends where it starts when its last vertex lies within kClosedWithin_m of its first.
constexpr double kClosedWithin_m = 50;

ShapeEnds endsOf(const GIS::PackedShape& shape);

}  // namespace siriHandler
