// Builds the raw polyline of a journey shape: `location` holds one ShapeLocation per vertex and
// `shape` the flat coordinate list latitude, longitude, latitude, longitude, ... (degrees) in
// vertex order, two values per vertex. The binding packs that list on WGS84 (PackedShape.cc
// documents the words) and measures the vertex offsets on the packed form.
#include "operators/shape/shape-functions/PhysicalShape.h"

#include <utility>

#include "lib/logging/ZWLogger.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/Errors.h"
#include "records/Datum.h"
#include "records/ShapeConstructionRecords.h"
#include "records/ShapeMessageParams.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// The source argument names the reporting function, so one helper serves several callers.
void logUnknownStopLink(const char* source, FLQ::int64 id) {
  StopLinkRefParam param;
  param.stopLinkRef = id;
  ZWLogger::ErrorMessage(source, "BQRZW0039E", param);
}

void logUnknownPoint(const char* source, FLQ::int64 pointRef) {
  PointRefParam param;
  param.pointRef = pointRef;
  ZWLogger::ErrorMessage(source, "BQRZW0040E", param);
}

// Callers pass 0 for a size that was never measured, as when there are no vertices or packing
// threw.
void logSizeMismatch(const FLQ::ustring& journeyPatternRef, FLQ::int32 pointCount,
                     FLQ::uint64 shapeSize) {
  ShapeSizeParam param;
  param.journeyPatternRef = journeyPatternRef;
  param.pointCount = pointCount;
  param.shapeSize = shapeSize;
  ZWLogger::ErrorMessage("GetPhysicalJourneyShape", "BQRZW0026E", param);
}

// The offset starts at 0 and is filled in only after packing. Each call adds two coordinates,
// which keeps shape at twice the length of location.
void appendVertex(FLQ::int64 pointRef, FLQ::int64 linkRef, const LatLon& at,
                  FLQ::list<ShapeLocation>& location, FLQ::list<FLQ::float64>& shape) {
  ShapeLocation& v = location.emplace_back();
  v.pointRef = pointRef;
  v.linkRef = linkRef;
  v.offset = 0.0;
  shape.push_back(at.latitude);
  shape.push_back(at.longitude);
}

// Exact equality, written as "neither greater" so that NaN compares as the same position.
bool samePosition(const LatLon& l1, const LatLon& l2) {
  return !(l1.latitude > l2.latitude) && !(l2.latitude > l1.latitude) &&
         !(l1.longitude > l2.longitude) && !(l2.longitude > l1.longitude);
}

// The stop link before the junction at `stopLinkSeq`; nullptr, logged, when the cache lacks it.
const StopLinkDetail* previousStopLink(const FLQ::list<FLQ::int64>& stopLinks,
                                       FLQ::int32 stopLinkSeq, const SpatialCache& spatialCache) {
  // This requires stopLinkSeq >= 1; at() throws if the previous index is out of range.
  const FLQ::int64 previousId = stopLinks.at(static_cast<std::size_t>(stopLinkSeq - 1));
  const auto previous = spatialCache.stopLinkMap.find(previousId);
  if (previous == spatialCache.stopLinkMap.end()) {
    logUnknownStopLink("AppendStopShape", previousId);
    return nullptr;
  }
  return &previous->second;
}

// Where two stop links do not meet the gap is bridged at the stop they share: the position of
// `stopLink`'s start stop; nullptr, logged, when it has none.
const LatLon* startStopPosition(const StopLinkDetail& stopLink, const SpatialCache& spatialCache) {
  // The lookup uses the start stop ref of the stop link being entered.
  const auto stop = spatialCache.stopPoints.find(stopLink.startStopRef);
  if (stop == spatialCache.stopPoints.end()) {
    StopRefParam param;
    param.stopRef = stopLink.startStopRef;
    ZWLogger::ErrorMessage("AppendStopShape", "BQRZW0038E", param);
    return nullptr;
  }
  return &stop->second;
}

}  // namespace

FLQ::boolean IsSamePoint(const SpatialCache& spatialCache, FLQ::int64 p1, FLQ::int64 p2) {
  // Equal refs count as the same point without any lookup, even when neither ref has a position.
  if (p1 == p2) return true;
  const auto a = spatialCache.points.find(p1);
  const auto b = spatialCache.points.find(p2);
  // A point without position cannot be compared: not the same.
  if (a == spatialCache.points.end() || b == spatialCache.points.end()) return false;
  return samePosition(a->second, b->second);
}

FLQ::boolean IsSameRouteLink(const SpatialCache& spatialCache, const RouteLink& link1,
                             const RouteLink& link2) {
  // Both ends must match in the same direction, so a link from A to B is not the same as one from
  // B to A.
  return IsSamePoint(spatialCache, link1.startPointRef, link2.startPointRef) &&
         IsSamePoint(spatialCache, link1.endPointRef, link2.endPointRef);
}

FLQ::boolean AppendStopShape(const FLQ::list<FLQ::int64>& stopLinks, FLQ::int32 stopLinkSeq,
                             const StopLinkDetail& stopLink, const RouteLink& routeLink,
                             const SpatialCache& spatialCache, FLQ::int32 startRouteLinkIndex,
                             FLQ::int32 handledRouteLinks, FLQ::list<ShapeLocation>& location,
                             FLQ::list<FLQ::float64>& shape) {
  const auto start = spatialCache.points.find(routeLink.startPointRef);
  if (start == spatialCache.points.end()) {
    logUnknownPoint("AppendStopShape", routeLink.startPointRef);
    return false;
  }
  // A junction is the first vertex of every stop link except the first, and only when no leading
  // route link was skipped. With seq 1, start index 0 and nothing handled it is a junction; seq 0
  // never is.
  const bool junction = stopLinkSeq >= 1 && startRouteLinkIndex == 0 && handledRouteLinks == 0;
  if (!junction) {
    // Outside a junction the vertex takes its point's own position.
    appendVertex(routeLink.startPointRef, routeLink.routeLinkRef, start->second, location, shape);
    return true;
  }
  const StopLinkDetail* previous = previousStopLink(stopLinks, stopLinkSeq, spatialCache);
  if (previous == nullptr) return false;
  // The previous stop link was walked, so it has route links.
  const FLQ::int64 prePointRef = previous->routeLinks.back().endPointRef;
  // When the previous stop link ends where this route link starts, the links meet and no bridging
  // is needed.
  if (IsSamePoint(spatialCache, prePointRef, routeLink.startPointRef)) {
    appendVertex(routeLink.startPointRef, routeLink.routeLinkRef, start->second, location, shape);
    return true;
  }
  const LatLon* stop = startStopPosition(stopLink, spatialCache);
  if (stop == nullptr) return false;
  // The vertex keeps the route link's point ref and link ref but takes the start stop's position,
  // which closes the gap.
  appendVertex(routeLink.startPointRef, routeLink.routeLinkRef, *stop, location, shape);
  return true;
}

FLQ::boolean AppendStopShape(const FLQ::list<FLQ::int64>& stopLinks, FLQ::int32 stopLinkSeq,
                             const StopLinkDetail& stopLink, const LatLon& point,
                             const SpatialCache& spatialCache, FLQ::int32 startPointIndex,
                             FLQ::int32 handledPoints, const FLQ::list<LatLon>& preStopLinkPoints,
                             FLQ::list<FLQ::float64>& shape) {
  // This overload works on positions only: it writes shape and never location.
  const LatLon* at = &point;
  const bool junction = stopLinkSeq >= 1 && startPointIndex == 0 && handledPoints == 0;
  if (junction) {
    // The lookup runs only to log and fail when the previous stop link is missing; its value is
    // not used.
    if (previousStopLink(stopLinks, stopLinkSeq, spatialCache) == nullptr) return false;
    // Without the previous stop link's points there is nothing to compare the point with.
    if (preStopLinkPoints.empty()) {
      logUnknownStopLink("AppendStopShape",
                         stopLinks.at(static_cast<std::size_t>(stopLinkSeq - 1)));
      return false;
    }
    // samePosition treats NaN coordinates as equal, so a NaN point still matches a NaN end.
    if (!samePosition(preStopLinkPoints.back(), point)) {
      at = startStopPosition(stopLink, spatialCache);
      if (at == nullptr) return false;
    }
  }
  shape.push_back(at->latitude);
  shape.push_back(at->longitude);
  return true;
}

FLQ::boolean AppendToPhysicalRawShape(const FLQ::list<FLQ::int64>& stopLinks,
                                      FLQ::int32 stopLinkSeq, const SpatialCache& spatialCache,
                                      const StopLinkDetail& stopLink,
                                      const FLQ::list<RouteLink>& routeLinks,
                                      FLQ::list<ShapeLocation>& location,
                                      FLQ::list<FLQ::float64>& shape) {
  // A stop link without route links yields no vertices, and the whole shape fails.
  if (routeLinks.empty()) {
    StopLinkEnds param;
    param.stopLinkRef = stopLink.id;
    param.startStopRef = stopLink.startStopRef;
    param.endStopRef = stopLink.endStopRef;
    ZWLogger::ErrorMessage("AppendToPhysicalRawShape", "BQRZW0037E", param);
    return false;
  }
  FLQ::int32 handledRouteLinks = 0;
  FLQ::int32 startRouteLinkIndex = 0;
  // A stop lying on a route link makes that link end one stop link and begin the next: walk it
  // once.
  if (!location.empty() && location.back().linkRef > 0) {
    const FLQ::int64 lastRouteLinkRef = location.back().linkRef;
    if (lastRouteLinkRef == routeLinks.front().routeLinkRef) {
      // Starting at index 1 skips the shared route link. Because a junction needs start index 0,
      // it also turns off bridging for this stop link.
      startRouteLinkIndex = 1;
    } else if (stopLinkSeq >= 1) {
      // When the refs differ, the links are still treated as shared if their start and end points
      // share positions.
      const auto previous =
          spatialCache.stopLinkMap.find(stopLinks.at(static_cast<std::size_t>(stopLinkSeq - 1)));
      if (previous != spatialCache.stopLinkMap.end() && !previous->second.routeLinks.empty() &&
          IsSameRouteLink(spatialCache, previous->second.routeLinks.back(), routeLinks.front())) {
        startRouteLinkIndex = 1;
      }
    }
  }
  // handledRouteLinks grows with every appended vertex, so only the first route link walked can be
  // a junction.
  for (std::size_t r = static_cast<std::size_t>(startRouteLinkIndex); r < routeLinks.size(); ++r) {
    if (!AppendStopShape(stopLinks, stopLinkSeq, stopLink, routeLinks[r], spatialCache,
                         startRouteLinkIndex, handledRouteLinks, location, shape)) {
      return false;
    }
    ++handledRouteLinks;
  }
  // Only the last stop link appends its final end point, with link ref -1; for every other stop
  // link the next one's first vertex stands there.
  if (static_cast<std::size_t>(stopLinkSeq) + 1 == stopLinks.size()) {
    const FLQ::int64 endPointRef = routeLinks.back().endPointRef;
    const auto end = spatialCache.points.find(endPointRef);
    if (end == spatialCache.points.end()) {
      logUnknownPoint("AppendToPhysicalRawShape", endPointRef);
      return false;
    }
    appendVertex(endPointRef, -1, end->second, location, shape);
  }
  return true;
}

FLQ::boolean GetPhysicalJourneyShape(const FLQ::ustring& journeyPatternRef,
                                     FLQ::int64 journeyShapeInJourneyPattern_ID,
                                     FLQ::uint64 shapeVersionTime,
                                     const FLQ::list<FLQ::int64>& stopLinks,
                                     const SpatialCache& spatialCache,
                                     JourneyShape& physicalShape) {
  // The header fields are written before any check, so they are set even when the call fails.
  physicalShape.journeyPatternRef = journeyPatternRef;
  physicalShape.journeyShapeInJourneyPattern_ID = journeyShapeInJourneyPattern_ID;
  physicalShape.shapeVersionTime = shapeVersionTime;
  physicalShape.location.clear();
  physicalShape.shape.clear();

  PhysicalShape raw;
  // Stop links are walked in order, and any unknown link or failed append aborts the whole shape.
  for (std::size_t index = 0; index < stopLinks.size(); ++index) {
    const auto detail = spatialCache.stopLinkMap.find(stopLinks[index]);
    if (detail == spatialCache.stopLinkMap.end()) {
      logUnknownStopLink("GetPhysicalJourneyShape", stopLinks[index]);
      return false;
    }
    if (!AppendToPhysicalRawShape(stopLinks, static_cast<FLQ::int32>(index), spatialCache,
                                  detail->second, detail->second.routeLinks, raw.location,
                                  raw.shape)) {
      return false;
    }
  }

  const auto pointCount = static_cast<FLQ::int32>(raw.location.size());
  // A shape without vertices would pack into one word that the size rule accepts as no points;
  // it must never be published.
  if (pointCount == 0) {
    logSizeMismatch(journeyPatternRef, 0, 0);
    return false;
  }
  FLQ::uint64 shapeSize = 0;
  try {
    // Packing throws on coordinates that are not a valid position; shapeSize is then read from the
    // packed form.
    physicalShape.shape = GIS::toShape(Datum::Wgs84, raw.shape);
    shapeSize = GIS::shapeSize(physicalShape.shape);
  } catch (const FLQ::FLQRuntimeInvalidArgumentException&) {
    // A vertex that is not a position (NaN, out of range): one bad row must not stop the element.
    physicalShape.shape.clear();
    logSizeMismatch(journeyPatternRef, pointCount, 0);
    return false;
  }
  // location is moved in before the size check, so on a mismatch the result still holds the
  // vertices and the packed shape while returning false.
  physicalShape.location = std::move(raw.location);
  // The packed shape must report exactly one point per vertex; otherwise the offsets below would
  // index the wrong points.
  if (static_cast<FLQ::uint64>(pointCount) != shapeSize) {
    logSizeMismatch(journeyPatternRef, pointCount, shapeSize);
    return false;
  }
  // The first vertex is pinned at 0. Every later vertex i takes the packed shape's offset at point
  // i, so offsets follow vertex order.
  physicalShape.location.front().offset = 0.0;
  for (std::size_t i = 1; i < physicalShape.location.size(); ++i) {
    physicalShape.location[i].offset =
        static_cast<FLQ::float64>(GIS::shapeOffsetAt(physicalShape.shape, i));
  }
  return true;
}

FLQ::boolean GetPhysicalJourneyShape(const FLQ::ustring& journeyPatternRef,
                                     FLQ::int64 journeyShapeInJourneyPattern_ID,
                                     FLQ::uint64 shapeVersionTime, FLQ::int64 journeyShapeRef,
                                     const SpatialCache& spatialCache,
                                     JourneyShape& physicalShape) {
  // This overload looks up the shape's stop-link sequence and delegates to the list-based form; an
  // unknown shape logs and fails.
  const auto links = spatialCache.journeyShape.find(journeyShapeRef);
  if (links == spatialCache.journeyShape.end()) {
    JourneyShapeRefParam param;
    param.journeyShapeRef = journeyShapeRef;
    ZWLogger::ErrorMessage("GetPhysicalJourneyShape", "BQRZW0041E", param);
    return false;
  }
  return GetPhysicalJourneyShape(journeyPatternRef, journeyShapeInJourneyPattern_ID,
                                 shapeVersionTime, links->second, spatialCache, physicalShape);
}

}  // namespace com::orvik::qrl::pendar::lumo::main
