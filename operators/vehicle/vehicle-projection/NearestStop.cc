// Binary search over the stop offsets; each probe also looks at the probed stop's neighbour, so a
// position between two stops is settled as soon as either of them is probed.
#include "operators/vehicle/vehicle-projection/NearestStop.h"

#include <cmath>

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

FLQ::float64 choose(const JourneyStopShape& stops, FLQ::int32 index, FLQ::float64 distance,
                    FLQ::ustring& nearestStopID, FLQ::int32& stopIndex) {
  nearestStopID = stops.location.at(index).stopRef;
  stopIndex = index;
  return distance;
}

}  // namespace

FLQ::float64 getNearestStop(const siriHandler::ShapeProjection& pos, const JourneyStopShape& stops,
                            FLQ::ustring& nearestStopID, FLQ::int32& stopIndex) {
  const auto& list = stops.location;
  const FLQ::int32 stopCount = static_cast<FLQ::int32>(list.size());
  const FLQ::float64 p = pos.offset;
  FLQ::int32 start = 0;
  FLQ::int32 end = stopCount - 1;
  FLQ::int32 mid = end / 2;
  if (stopCount == 0) {
    throw FLQ::FLQRuntimeIndexOutOfBoundsException("nearest stop of an empty stop list");
  }
  // A position that is no offset is near no stop; the caller sees it by the NaN distance.
  if (std::isnan(p)) return choose(stops, mid, p, nearestStopID, stopIndex);
  for (;;) {
    const FLQ::float64 o_mid = list.at(mid).offset;
    if (p > o_mid) {
      const FLQ::int32 next = mid + 1;
      if (next >= stopCount) return choose(stops, mid, p - o_mid, nearestStopID, stopIndex);
      const FLQ::float64 o_next = list.at(next).offset;
      if (o_next > p) return findMinimalDistance(pos, stops, next, mid, nearestStopID, stopIndex);
      if (!(p > o_next)) return choose(stops, next, 0, nearestStopID, stopIndex);
      start = next;
    } else if (!(o_mid > p)) {
      return choose(stops, mid, 0, nearestStopID, stopIndex);
    } else {
      const FLQ::int32 prior = mid - 1;
      if (prior < 0) return choose(stops, 0, list.at(0).offset - p, nearestStopID, stopIndex);
      const FLQ::float64 o_prior = list.at(prior).offset;
      if (p > o_prior) return findMinimalDistance(pos, stops, mid, prior, nearestStopID, stopIndex);
      if (!(o_prior > p)) return choose(stops, prior, 0, nearestStopID, stopIndex);
      end = prior;
    }
    if (start > end) break;
    mid = start + (end - start) / 2;
  }
  // Only offsets that do not ascend empty the range without a choice.
  return choose(stops, end, p - list.at(end).offset, nearestStopID, stopIndex);
}

FLQ::float64 findMinimalDistance(const siriHandler::ShapeProjection& pos,
                                 const JourneyStopShape& stops, FLQ::int32 next, FLQ::int32 piror,
                                 FLQ::ustring& nearestStopID, FLQ::int32& stopIndex) {
  const FLQ::float64 nextOffset = stops.location.at(next).offset;
  const FLQ::float64 priorOffset = stops.location.at(piror).offset;
  const FLQ::float64 nextDistance = nextOffset - pos.offset;
  const FLQ::float64 priorDistance = pos.offset - priorOffset;
  if (priorDistance >= nextDistance) {
    return choose(stops, next, nextDistance, nearestStopID, stopIndex);
  }
  return choose(stops, piror, priorDistance, nearestStopID, stopIndex);
}

}  // namespace com::orvik::qrl::pendar::lumo::main
