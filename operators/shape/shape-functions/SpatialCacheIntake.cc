#include "operators/shape/shape-functions/SpatialCacheIntake.h"

namespace com::orvik::qrl::pendar::lumo::main {

void SpatialCacheIntake::apply(const StopLinkRow& row, SpatialCache& cache,
                               StopPair& stopLinkKey) const {
  // try_emplace keeps the route links that input 1 may have delivered before the row.
  auto [detail, inserted] = cache.stopLinkMap.try_emplace(row.id);
  if (inserted) detail->second.id = row.id;
  StopLinkDetail& d = detail->second;
  d.startStopRef = row.startStopRef;
  d.endStopRef = row.endStopRef;
  d.isDefault = row.isDefault;
  d.startOffset = row.startOffset;
  d.endOffset = row.endOffset;

  stopLinkKey.startStopRef = row.startStopRef;
  stopLinkKey.endStopRef = row.endStopRef;
  auto [choice, fresh] = cache.stopLinks.try_emplace(stopLinkKey);
  if (fresh) {
    choice->second.dft = settings_.initialDefaultIndex;
    choice->second.all = settings_.initialStopLinkList;
  }
  StopLinkChoice& c = choice->second;
  c.all.push_back(row.id);
  if (row.isDefault == settings_.defaultFlagValue2 ||
      row.isDefault == settings_.defaultFlagValue1) {
    c.dft = static_cast<FLQ::int32>(c.all.size()) - settings_.defaultIndexOffset;
  }
}

void SpatialCacheIntake::apply(const StopLinkRouteLinkList& record, SpatialCache& cache) const {
  auto [detail, inserted] = cache.stopLinkMap.try_emplace(record.stopLinkRef);
  if (inserted) detail->second.id = record.stopLinkRef;
  detail->second.routeLinks = record.routeLinks;
}

void SpatialCacheIntake::apply(const JourneyPatternAssignedStopLinks& record,
                               SpatialCache& cache) const {
  cache.assignedStopLinks[record.journeyPatternRef] = record.stopLinks;
}

void SpatialCacheIntake::apply(const PointPositionRow& row, SpatialCache& cache) const {
  LatLon& p = cache.points[row.pointRef];
  p.latitude = row.latitude;
  p.longitude = row.longitude;
}

void SpatialCacheIntake::apply(const BusStopPositionRow& row, SpatialCache& cache) const {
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
