/*
 * Checks each route link in the cache against the WGS84 geodesic between its two points, gathers
 * the too-long ones once each, and logs one message per found link. RouteLinkTooLong is the only
 * test. FindTooLongRouteLinks walks the stop links in ascending id, calls that test on each of
 * their route links, and records which stop links hold each link. LogTooLongRouteLink turns one
 * found entry into the text parameters of the catalogue message.
 */
#include "operators/shape/shape-functions/RouteLinkLengths.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "lib/logging/ZWLogger.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"
#include "records/ShapeMessageParams.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// The ref, then the position to six decimals, e.g. ref 17 at 52.5, 4.25 gives "17 (52.500000,
// 4.250000)".
std::string pointText(FLQ::int64 pointRef, const LatLon& at) {
  char text[96];
  std::snprintf(text, sizeof text, "%lld (%.6f, %.6f)", static_cast<long long>(pointRef),
                at.latitude, at.longitude);
  return text;
}

// Metres to one decimal for the message, e.g. 1234.56 gives "1234.6".
std::string metres(FLQ::float64 value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

std::optional<FLQ::float64> RouteLinkTooLong(const RouteLink& routeLink,
                                             const SpatialCache& spatialCache,
                                             FLQ::float64 toleranceMetres) {
  const auto start = spatialCache.points.find(routeLink.startPointRef);
  const auto end = spatialCache.points.find(routeLink.endPointRef);
  // A point without a position leaves the link unjudged; the shape build reports that point
  // instead.
  if (start == spatialCache.points.end() || end == spatialCache.points.end()) return std::nullopt;
  const FLQ::float64 geodesic =
      GIS::vincentyInverse(Datum::Wgs84, start->second.latitude, start->second.longitude,
                           end->second.latitude, end->second.longitude)[0];
  // Example: stored 1000 m with tolerance 50 m gives a limit of 1000 + 50 + 0.01 x 1000 = 1060 m,
  // so a geodesic of 1061 m is returned and one of 1060 m is not.
  const FLQ::float64 stored = routeLink.length;
  // Written so that a stored length that is no number judges nothing.
  if (geodesic > stored + toleranceMetres + kRouteLinkLengthShare * stored) return geodesic;
  return std::nullopt;
}

std::vector<TooLongRouteLink> FindTooLongRouteLinks(const SpatialCache& spatialCache,
                                                    FLQ::float64 toleranceMetres) {
  std::vector<TooLongRouteLink> found;
  // A found link's place in `found`, by what makes two route links the same here. Only too-long
  // links are keyed, so the length is a number.
  std::map<std::tuple<FLQ::int64, FLQ::int64, FLQ::int64, FLQ::float64>, std::size_t> index;
  // In ascending stop-link order, so that the lines come in the same order at every start.
  std::vector<FLQ::int64> stopLinkIds;
  stopLinkIds.reserve(spatialCache.stopLinkMap.size());
  for (const auto& entry : spatialCache.stopLinkMap) stopLinkIds.push_back(entry.first);
  std::sort(stopLinkIds.begin(), stopLinkIds.end());
  for (const FLQ::int64 stopLinkId : stopLinkIds) {
    // at() finds every id here, because the ids were taken from this map's own keys.
    for (const RouteLink& link : spatialCache.stopLinkMap.at(stopLinkId).routeLinks) {
      const auto geodesic = RouteLinkTooLong(link, spatialCache, toleranceMetres);
      if (!geodesic) continue;
      const auto key =
          std::make_tuple(link.routeLinkRef, link.startPointRef, link.endPointRef, link.length);
      // The stored index is found.size() only for a new key, which is where the next line puts the
      // entry.
      auto [at, fresh] = index.try_emplace(key, found.size());
      if (fresh) {
        TooLongRouteLink& f = found.emplace_back();
        f.routeLink = link;
        // Both lookups succeed: RouteLinkTooLong returned a value, so it found both points.
        f.start = spatialCache.points.at(link.startPointRef);
        f.end = spatialCache.points.at(link.endPointRef);
        f.geodesicLength = *geodesic;
      }
      std::vector<FLQ::int64>& holders = found[at->second].stopLinks;
      // Stop links come in ascending order, so comparing with the last holder keeps the list
      // ascending and stops a link written twice in one stop link from naming that stop link
      // twice.
      if (holders.empty() || holders.back() != stopLinkId) holders.push_back(stopLinkId);
    }
  }
  return found;
}

void LogTooLongRouteLink(const std::string& source, const TooLongRouteLink& link) {
  RouteLinkLengthParam param;
  param.routeLinkRef = link.routeLink.routeLinkRef;
  param.startPoint = pointText(link.routeLink.startPointRef, link.start);
  param.endPoint = pointText(link.routeLink.endPointRef, link.end);
  param.geodesicLength = metres(link.geodesicLength);
  param.storedLength = metres(link.routeLink.length);
  ZWLogger::ErrorMessage(source, "BQRZW0111E", param);
}

}  // namespace com::orvik::qrl::pendar::lumo::main
