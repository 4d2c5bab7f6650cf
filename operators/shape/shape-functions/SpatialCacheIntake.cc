/*
 * Applies each load record to the spatial cache. A stop-link row and a route-link list write
 * different fields of the same stopLinkMap entry, so they combine whichever arrives first.
 * Position rows are checked before storing. The list records replace their entry whole. A
 * stop-link row also updates, for its stop pair, the ordered list of link ids and the index of the
 * default link. A refused position gives two log lines: the catalogue message by key, then a
 * free-text cause.
 */
#include "operators/shape/shape-functions/SpatialCacheIntake.h"

#include <cmath>
#include <sstream>
#include <string>

#include "lib/logging/ZWLogger.h"
#include "records/ShapeMessageParams.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

// The source name on both log lines of a refused position.
constexpr const char* kSource = "SpatialCacheIntake";

// A WGS84 position in degrees; false for NaN and infinities.
bool isPosition(FLQ::float64 latitude, FLQ::float64 longitude) {
  // The bounds are inclusive: latitude 90 and longitude -180 pass, while 90.0001 fails.
  return std::abs(latitude) <= 90 && std::abs(longitude) <= 180;
}

// The position's catalogue message (`param` names the point or stop), then what is wrong with it.
void logRefused(const char* msgID, const FLQ::Tuple& param, const std::string& what,
                FLQ::float64 latitude, FLQ::float64 longitude) {
  ZWLogger::ErrorMessage(kSource, msgID, param);
  std::ostringstream cause;
  // Ten significant digits print 90.00000001 as it is, where the default six would show 90 and
  // hide why it was refused.
  cause.precision(10);
  cause << what << " left out: latitude " << latitude << ", longitude " << longitude
        << " is no WGS84 position in degrees";
  ZWLogger::Error(kSource, cause.str());
}

}  // namespace

void SpatialCacheIntake::apply(const StopLinkRow& row, SpatialCache& cache,
                               StopPair& stopLinkKey) const {
  // try_emplace keeps the route links that input 1 may have delivered before the row.
  auto [detail, inserted] = cache.stopLinkMap.try_emplace(row.id);
  // The id is set only on insertion; an entry made first by a route-link list already holds the
  // same id.
  if (inserted) detail->second.id = row.id;
  StopLinkDetail& d = detail->second;
  d.startStopRef = row.startStopRef;
  d.endStopRef = row.endStopRef;
  d.isDefault = row.isDefault;
  d.startOffset = row.startOffset;
  d.endOffset = row.endOffset;

  stopLinkKey.startStopRef = row.startStopRef;
  stopLinkKey.endStopRef = row.endStopRef;
  // The pair key is filled first because it is both the lookup key and the caller's result.
  auto [choice, fresh] = cache.stopLinks.try_emplace(stopLinkKey);
  if (fresh) {
    // A pair seen for the first time starts from the configured index and list, not from empty.
    choice->second.dft = settings_.initialDefaultIndex;
    choice->second.all = settings_.initialStopLinkList;
  }
  StopLinkChoice& c = choice->second;
  // Every row appends its id, so an id delivered twice appears twice in `all`.
  c.all.push_back(row.id);
  if (row.isDefault == settings_.defaultFlagValue2 ||
      row.isDefault == settings_.defaultFlagValue1) {
    // Example: an empty initial list, offset 1, row 7 unflagged, then row 9 flagged gives all [7,
    // 9] and dft 2 - 1 = 1, which is row 9's place.
    c.dft = static_cast<FLQ::int32>(c.all.size()) - settings_.defaultIndexOffset;
  }
}

void SpatialCacheIntake::apply(const StopLinkRouteLinkList& record, SpatialCache& cache) const {
  auto [detail, inserted] = cache.stopLinkMap.try_emplace(record.stopLinkRef);
  if (inserted) detail->second.id = record.stopLinkRef;
  // Only the route links change; the stop fields keep their earlier values, or their defaults
  // until a row arrives.
  detail->second.routeLinks = record.routeLinks;
}

void SpatialCacheIntake::apply(const JourneyPatternAssignedStopLinks& record,
                               SpatialCache& cache) const {
  cache.assignedStopLinks[record.journeyPatternRef] = record.stopLinks;
}

void SpatialCacheIntake::apply(const PointPositionRow& row, SpatialCache& cache) const {
  if (!isPosition(row.latitude, row.longitude)) {
    PointRefParam param;
    param.pointRef = row.pointRef;
    logRefused("BQRZW0040E", param, "point " + std::to_string(row.pointRef), row.latitude,
               row.longitude);
    return;
  }
  // operator[] creates the entry on a point's first valid row and overwrites it after that.
  LatLon& p = cache.points[row.pointRef];
  p.latitude = row.latitude;
  p.longitude = row.longitude;
}

void SpatialCacheIntake::apply(const BusStopPositionRow& row, SpatialCache& cache) const {
  if (!isPosition(row.latitude, row.longitude)) {
    StopRefParam param;
    param.stopRef = row.stopRef;
    logRefused("BQRZW0038E", param, "stop " + row.stopRef.toUTF8(), row.latitude, row.longitude);
    return;
  }
  LatLon& p = cache.stopPoints[row.stopRef];
  p.latitude = row.latitude;
  p.longitude = row.longitude;
}

void SpatialCacheIntake::apply(const JourneyPatternShapeList& record, SpatialCache& cache) const {
  cache.journeyPatternShape[record.journeyPatternRef] = record.journeyShapes;
}

void SpatialCacheIntake::apply(const JourneyShapeStopLinkList& record, SpatialCache& cache) const {
  cache.journeyShape[record.journeyShapeRef] = record.stopLinks;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
