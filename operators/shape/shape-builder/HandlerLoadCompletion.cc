// shapeConstructor::handler, window markers on the load ports 0 to 6: the end of each load, the
// load completion at the last of the seven, the initial publication and the buffered journeys.
// Callers hold the state mutex.
//
// Each load ends once (its flag in puncts is never cleared); the completion therefore happens once,
// whatever order the loads end in. At the completion the route links are checked against their
// points first. With no journey buffered, the initial publication sends, per journey pattern of
// the cache, the shape at publishShapeIndex of its list (stops, milestones, physical shape, all or
// none; none for a shape over a too-long route link) and one history notice; with journeys
// buffered, only the shapes those journeys use are published, by the journey logic.
#include <algorithm>
#include <string>
#include <utility>

#include "lib/logging/ZWLogger.h"
#include "operators/shape/shape-builder/ShapeConstructorHandler.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/RouteLinkLengths.h"
#include "operators/shape/shape-functions/StopList.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"

namespace shapeConstructor {

using namespace com::orvik::qrl::pendar::lumo::main;

void handler_Base::onLoadEnd(const LoadPortSettings& s) {
  if (puncts_[s.ownLoadFlagIndex]) return;
  puncts_[s.ownLoadFlagSetIndex] = s.loadFlagValue;
  ZWLogger::InfoMessage(s.loadEndLogSource, s.loadEndLogKey);
  for (FLQ::int32 flag : s.loadFlagIndices) {
    if (!puncts_[flag]) return;
  }

  checkRouteLinks();
  shapeVersionTime_ = static_cast<FLQ::uint64>(FLQ::Functions::Time::getTimestamp().getSeconds());
  if (pttCache_.size() == static_cast<std::size_t>(s.noBufferedJourneys)) initialPublication(s);
  const FLQ::list<DatedVehicleJourney> buffered = std::move(pttCache_);
  pttCache_.clear();
  for (const DatedVehicleJourney& journey : buffered) onJourney(journey, s.journey);
  metaDone_ = s.metaDoneValue;
}

void handler_Base::initialPublication(const LoadPortSettings& s) {
  for (const auto& [pattern, shapes] : cache_.journeyPatternShape) {
    if (s.publishShapeIndex < 0 || static_cast<std::size_t>(s.publishShapeIndex) >= shapes.size()) {
      // An empty shape list from the loader: nothing to publish, and no shape id for a notice.
      trace(FLQ::T_ERROR, "journey pattern '" + pattern.toUTF8() + "' has " +
                              std::to_string(shapes.size()) + " shapes, none at position " +
                              std::to_string(s.publishShapeIndex) +
                              "; it is not published at start-up");
      n_patterns_without_shape_.incrementValue();
      continue;
    }
    const JourneyShapeRefItem item = shapes[s.publishShapeIndex];
    const auto links = cache_.journeyShape.find(item.journeyShapeRef);
    if (links != cache_.journeyShape.end() && overTooLongRouteLink(links->second)) {
      // Published, it would place every bus of the pattern thousands of kilometres along.
      n_unpublished_.incrementValue();
      trace(FLQ::T_ERROR, "journey shape " + std::to_string(item.id) + " of journey pattern '" +
                              pattern.toUTF8() +
                              "' runs over a route link whose points lie further apart than its "
                              "length (BQRZW0111E); it is not published");
    } else if (GetStopList(item.journeyShapeRef, cache_, stopList_)) {
      GetMileStoneOffsetList(stopList_, s.publishSampleInterval, mileStoneOffsets_);
      // Recorded only once sent: the pattern's first journey tries again otherwise.
      if (publishShape(item.id, pattern, item.journeyShapeRef, stopList_, mileStoneOffsets_,
                       s.publishStopShapePort, s.publishMileStoneShapePort,
                       s.publishJourneyShapePort)) {
        newJourneyShape4JourneyPattern_[pattern] = item.journeyShapeRef;
      }
    } else {
      unpublished(item.id, pattern);
    }
    if (initHistoryData_) {
      HistorySubmitNotification notice;
      notice.journeyShapeInJourneyPattern_ID = item.id;
      notice.journeyPatternRef = pattern;
      notice.notifyTime = FLQ::Functions::Time::getTimestamp();
      submit(notice, s.historySubmitPort);
    } else {
      HistoryQueryNotification query;
      query.journeyShapeInJourneyPattern_ID = item.id;
      query.sampleInterval = s.publishHistoryQuerySampleInterval;
      query.notifyID = s.publishHistoryQueryNotifyId;
      submit(query, s.publishHistoryQueryPort);
    }
  }
}

void handler_Base::checkRouteLinks() {
  tooLongStopLinks_.clear();
  for (const TooLongRouteLink& link :
       FindTooLongRouteLinks(cache_, settings_.refusal.routeLinkLengthToleranceMetres)) {
    tooLongStopLinks_.insert(link.stopLinks.begin(), link.stopLinks.end());
    const RouteLink& r = link.routeLink;
    if (saidTooLong_.emplace(r.routeLinkRef, r.startPointRef, r.endPointRef, r.length).second) {
      LogTooLongRouteLink(getName(), link);
    }
  }
}

void handler_Base::recheckRouteLinks() {
  if (metaDone_) checkRouteLinks();
}

bool handler_Base::overTooLongRouteLink(const FLQ::list<FLQ::int64>& stopLinks) const {
  return std::any_of(stopLinks.begin(), stopLinks.end(),
                     [&](FLQ::int64 id) { return tooLongStopLinks_.count(id) != 0; });
}

}  // namespace shapeConstructor
