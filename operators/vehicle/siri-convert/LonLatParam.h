// Parameters of the out-of-rectangle error: the reported position in degrees.
#pragma once

#include "platform/runtime/Tuple.h"

namespace siriHandler {

struct LonLatParam : FLQ::TupleBase<LonLatParam> {
  FLQ::float64 longitude = 0;
  FLQ::float64 latitude = 0;
  FLQ_TUPLE(LonLatParam, "tuple<float64 longitude,float64 latitude>", longitude, latitude)
};

}  // namespace siriHandler
