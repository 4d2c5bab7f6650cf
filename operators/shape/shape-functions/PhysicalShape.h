// The physical shape of a journey shape: its polyline as vertex records (point, route link, offset
// along the shape) and as the packed geometry of the geodesy binding (WGS84).
//
// Vertex rule: each route link walked contributes one vertex at its start point; the journey's very
// last route link also gives its end point as the final vertex (linkRef -1). A route link that ends
// one stop link and begins the next (the same ref, or the same start and end coordinates) is walked
// once. Where two consecutive stop links do not meet, the first vertex of the second keeps its
// point and route link but lies at the second link's start stop. Offsets come from the packed
// geometry (GIS::shapeOffsetAt), not from route-link lengths.
//
// Every failure logs exactly one catalogue error (source: the detecting function) and returns
// false: BQRZW0039E stop link unknown, BQRZW0041E journey shape unknown, BQRZW0037E stop link
// without route links, BQRZW0040E point without position, BQRZW0038E stop without position,
// BQRZW0026E vertex and packed counts differ, the packed geometry cannot be made (a vertex that is
// not a position) or there is no vertex at all. No exception leaves these functions for bad cache
// content. The cache is only read; no state; the caller holds the cache's mutex.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/JourneyShapeRecords.h"
#include "records/SpatialCache.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Builds `physicalShape` for `stopLinks`. Its header (pattern, id, version time) is always set.
// true: vertices with offsets (vertex 0 at 0.0) and the packed geometry. false after a cache lookup
// failure, a bad coordinate or an empty sequence: both lists empty; after a count mismatch
// (BQRZW0026E): the vertices with offsets 0.0 and the packed geometry.
FLQ::boolean GetPhysicalJourneyShape(const FLQ::ustring& journeyPatternRef,
                                     FLQ::int64 journeyShapeInJourneyPattern_ID,
                                     FLQ::uint64 shapeVersionTime,
                                     const FLQ::list<FLQ::int64>& stopLinks,
                                     const SpatialCache& spatialCache, JourneyShape& physicalShape);

// The same for the stop links the cache holds under `journeyShapeRef`; an unknown id logs
// BQRZW0041E and leaves `physicalShape` as passed in.
FLQ::boolean GetPhysicalJourneyShape(const FLQ::ustring& journeyPatternRef,
                                     FLQ::int64 journeyShapeInJourneyPattern_ID,
                                     FLQ::uint64 shapeVersionTime, FLQ::int64 journeyShapeRef,
                                     const SpatialCache& spatialCache, JourneyShape& physicalShape);

// Appends the vertices of `stopLink`, at position `stopLinkSeq` of `stopLinks`, to the raw polyline
// (`location`, and `shape` as latitude, longitude pairs). Called for the stop links in order with
// the lists the previous calls filled (`location` empty exactly when stopLinkSeq is 0). Skips a
// first route link shared with the previous stop link; the last stop link adds the final vertex
// (BQRZW0040E under this function's name when its point has no position).
FLQ::boolean AppendToPhysicalRawShape(const FLQ::list<FLQ::int64>& stopLinks,
                                      FLQ::int32 stopLinkSeq, const SpatialCache& spatialCache,
                                      const StopLinkDetail& stopLink,
                                      const FLQ::list<RouteLink>& routeLinks,
                                      FLQ::list<ShapeLocation>& location,
                                      FLQ::list<FLQ::float64>& shape);

// Appends the vertex of `routeLink`, a route link of `stopLink`, at its start point; at a junction
// (the first route link of a stop link after the first, not skipped as shared) that does not meet
// the previous stop link's last end point, at the stop link's start stop instead. Nothing is
// appended on failure.
FLQ::boolean AppendStopShape(const FLQ::list<FLQ::int64>& stopLinks, FLQ::int32 stopLinkSeq,
                             const StopLinkDetail& stopLink, const RouteLink& routeLink,
                             const SpatialCache& spatialCache, FLQ::int32 startRouteLinkIndex,
                             FLQ::int32 handledRouteLinks, FLQ::list<ShapeLocation>& location,
                             FLQ::list<FLQ::float64>& shape);

// The same junction rule over bare coordinates: appends `point` (latitude, longitude) to `shape`,
// or, at a junction (stopLinkSeq at least 1, startPointIndex and handledPoints 0) where the last
// of `preStopLinkPoints` (the previous stop link's points) is not exactly `point`, the position of
// the stop link's start stop. At a junction it fails, with nothing appended, when the previous
// stop link is unknown or `preStopLinkPoints` is empty (BQRZW0039E naming the previous stop link),
// or when the start stop it needs has no position (BQRZW0038E).
FLQ::boolean AppendStopShape(const FLQ::list<FLQ::int64>& stopLinks, FLQ::int32 stopLinkSeq,
                             const StopLinkDetail& stopLink, const LatLon& point,
                             const SpatialCache& spatialCache, FLQ::int32 startPointIndex,
                             FLQ::int32 handledPoints, const FLQ::list<LatLon>& preStopLinkPoints,
                             FLQ::list<FLQ::float64>& shape);

// Equal refs, or both points known with exactly equal latitude and longitude. A ref missing from
// `points` (with refs that differ) is not the same point.
FLQ::boolean IsSamePoint(const SpatialCache& spatialCache, FLQ::int64 p1, FLQ::int64 p2);

// Same start point and same end point (IsSamePoint); refs and lengths are not compared.
FLQ::boolean IsSameRouteLink(const SpatialCache& spatialCache, const RouteLink& link1,
                             const RouteLink& link2);

}  // namespace com::orvik::qrl::pendar::lumo::main
