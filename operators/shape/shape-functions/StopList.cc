/*
 * Places a journey shape's stops along it using the stored lengths: the start stop of the first
 * stop link, then the end stop of every stop link, with offsets added up along the way. The ref
 * overload of GetStopList finds the shape's stop-link ids. The list overload walks them in order
 * and calls AppendStopList, which carries startStopOffset from one call to the next. Any failure
 * logs one catalogue message and empties the list, except for an unknown shape ref, which leaves
 * it untouched.
 */
#include "operators/shape/shape-functions/StopList.h"

#include "lib/logging/ZWLogger.h"
#include "records/ShapeMessageParams.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

void logMissingStop(const FLQ::ustring& stopRef) {
  StopRefParam param;
  param.stopRef = stopRef;
  ZWLogger::ErrorMessage("AppendStopList", "BQRZW0038E", param);
}

void appendStop(const FLQ::ustring& stopRef, const LatLon& position, FLQ::float64 offset,
                FLQ::list<StopOnShape>& stopList) {
  StopOnShape& stop = stopList.emplace_back();
  stop.stopRef = stopRef;
  stop.latitude = position.latitude;
  stop.longitude = position.longitude;
  stop.offset = offset;
}

}  // namespace

// An empty list gives 0.0; a NaN length makes the sum NaN.
FLQ::float64 GetLength(const FLQ::list<RouteLink>& routeLinks) {
  FLQ::float64 length = 0.0;
  for (const RouteLink& r : routeLinks) length += r.length;
  return length;
}

FLQ::boolean AppendStopList(const StopLinkDetail& stopLinkDetail, FLQ::int32 seq,
                            const SpatialCache& spatialCache, FLQ::list<StopOnShape>& stopList,
                            FLQ::float64& startStopOffset, FLQ::float64& endStopOffset) {
  const StopLinkDetail& d = stopLinkDetail;
  // Only the first stop link adds its start stop; each later start stop is the end stop already
  // added.
  if (seq == 0) {
    // The journey's offsets begin at the first stop link's startOffset, not at 0.
    startStopOffset = d.startOffset;
    const auto start = spatialCache.stopPoints.find(d.startStopRef);
    if (start == spatialCache.stopPoints.end()) {
      logMissingStop(d.startStopRef);
      return false;
    }
    appendStop(d.startStopRef, start->second, startStopOffset, stopList);
  }
  // The first route link starts at startStopOffset - startOffset along the journey.
  endStopOffset = GetLength(d.routeLinks) + ((startStopOffset - d.startOffset) + d.endOffset);
  const auto end = spatialCache.stopPoints.find(d.endStopRef);
  if (end == spatialCache.stopPoints.end()) {
    logMissingStop(d.endStopRef);
    return false;
  }
  appendStop(d.endStopRef, end->second, endStopOffset, stopList);
  // This becomes the next stop link's start, which links the offsets into one chain.
  startStopOffset = endStopOffset;
  return true;
}

FLQ::boolean GetStopList(const FLQ::list<FLQ::int64>& stopLinks, const SpatialCache& spatialCache,
                         FLQ::list<StopOnShape>& stopList) {
  // Cleared first, so the list holds only this call's stops; an empty sequence returns true with
  // an empty list.
  stopList.clear();
  FLQ::float64 startStopOffset = 0.0, endStopOffset = 0.0;
  FLQ::int32 index = 0;
  for (const FLQ::int64 id : stopLinks) {
    const auto detail = spatialCache.stopLinkMap.find(id);
    if (detail == spatialCache.stopLinkMap.end()) {
      StopLinkRefParam param;
      param.stopLinkRef = id;
      ZWLogger::ErrorMessage("GetStopList", "BQRZW0039E", param);
      stopList.clear();
      return false;
    }
    if (!AppendStopList(detail->second, index, spatialCache, stopList, startStopOffset,
                        endStopOffset)) {
      // The stops of earlier stop links are dropped too, so a false result never leaves a partial
      // list.
      stopList.clear();
      return false;
    }
    ++index;
  }
  return true;
}

FLQ::boolean GetStopList(FLQ::int64 journeyShapeRef, const SpatialCache& spatialCache,
                         FLQ::list<StopOnShape>& stopList) {
  const auto shape = spatialCache.journeyShape.find(journeyShapeRef);
  if (shape == spatialCache.journeyShape.end()) {
    JourneyShapeRefParam param;
    param.journeyShapeRef = journeyShapeRef;
    ZWLogger::ErrorMessage("GetStopList", "BQRZW0041E", param);
    // Unlike a failure inside the walk, this leaves `stopList` as it was passed in.
    return false;
  }
  return GetStopList(shape->second, spatialCache, stopList);
}

}  // namespace com::orvik::qrl::pendar::lumo::main
