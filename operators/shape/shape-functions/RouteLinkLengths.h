// Route-link lengths against their points: a route link whose two points lie further apart, along
// the WGS84 geodesic, than its stored length allows has a wrong point (at 0,0, latitude and
// longitude swapped, a digit wrong, moved to the other side of the earth). The journey shape is
// drawn through the points while the stops are placed by the stored lengths, so a shape over such
// a link is thousands of kilometres longer than its stops say, and every bus on it is projected
// that far along.
//
// Only that direction is a fault. A stored length measured along the street is longer than the
// straight line between its points (a curved street given by its two ends); the geodesic can
// exceed an honest length only by the noise of the coordinates and of the length, and by the
// difference between the ellipsoid and the frame the length was measured in (a sphere or a
// projected grid: a few tenths of a percent). A link is too long when
//   geodesic > length + toleranceMetres + kRouteLinkLengthShare x length.
// A link with a point that has no position is not judged here (the shape build names the point,
// BQRZW0040E); neither is one whose stored length is not a number.
//
// Pure functions of the cache; no state. Callers hold the shape constructor's state mutex.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/SpatialCache.h"

namespace com::orvik::qrl::pendar::lumo::main {

// The share of the stored length allowed on top of the tolerance, for the frame it was measured in.
inline constexpr FLQ::float64 kRouteLinkLengthShare = 0.01;
// The tolerance, in metres, when the shape constructor's setting routeLinkLengthToleranceMetres is
// not given.
inline constexpr FLQ::float64 kDefaultRouteLinkLengthToleranceMetres = 50.0;

// A route link found too long, with what its message names.
struct TooLongRouteLink {
  RouteLink routeLink;
  LatLon start;
  LatLon end;
  FLQ::float64 geodesicLength = 0.0;  // metres, WGS84
  std::vector<FLQ::int64> stopLinks;  // the stop links that hold it, ascending
};

// The WGS84 geodesic length between the route link's points (metres) when it exceeds the stored
// length as above; nullopt when it does not, or when a point has no position in the cache.
std::optional<FLQ::float64> RouteLinkTooLong(const RouteLink& routeLink,
                                             const SpatialCache& spatialCache,
                                             FLQ::float64 toleranceMetres);

// Every too-long route link of the cache's stop links, once per distinct link (the same ref,
// points and length: a link shared by two stop links, or written twice in one), with every stop
// link that holds it. Ordered by the first stop link (ascending id) that holds each, then by the
// link's place in it.
std::vector<TooLongRouteLink> FindTooLongRouteLinks(const SpatialCache& spatialCache,
                                                    FLQ::float64 toleranceMetres);

// Logs BQRZW0111E for `link`: its ref, both points with their positions, both lengths.
void LogTooLongRouteLink(const std::string& source, const TooLongRouteLink& link);

}  // namespace com::orvik::qrl::pendar::lumo::main
