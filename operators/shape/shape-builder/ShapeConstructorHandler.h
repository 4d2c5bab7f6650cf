// shapeConstructor::handler: keeps the spatial network in memory, gives every timetable journey of
// the service day a journey shape (an equal cached one, or a new one asked of the database side),
// publishes each shape as stops, milestones and physical polyline under a version time, and sends
// the history notices of the shapes in use.
//
// Inputs (eleven): 0 StopLinkRow, 1 StopLinkRouteLinkList, 2 JourneyPatternAssignedStopLinks,
// 3 PointPositionRow, 4 BusStopPositionRow, 5 JourneyPatternShapeList, 6 JourneyShapeStopLinkList
// (the load ports: one load each, ended by a window marker); 7 PTTShapeAssignment (the database's
// answer to a shape request); 8 DatedVehicleJourney; 9 DateTrigger (the day change); 10 nothing
// (records and window markers on it are ignored).
// Outputs (eight, nine with refusedJourneyPort), one record type each, on the ports the settings
// name (HandlerSettings.h): JourneyStopShape, JourneyMileStoneShape, JourneyShape,
// HistoryQueryNotification, HistorySubmitNotification, ShapeInPatternOfJourney, PTTJourneyShape,
// DateTrigger, and DatedJourneyKey, a journey refused a shape.
//
// Phases: until the seven loads have ended, journeys are buffered; the window marker that ends the
// last load stamps a version time, publishes the current shape of every pattern (when no journey
// was buffered) or handles the buffered journeys, and from then on journeys are handled on arrival.
// A pattern without a compatible shape has one request in flight; its other journeys wait for the
// answer. At each day change the published-shape record of the day is folded into the earlier one,
// and, before the date goes on, every journey still without its shape asks again for itself: the
// waiting ones first, then those whose own request went unanswered (an answer lost on the database
// side would otherwise hold its journeys for ever, or let them be counted in the next day). The
// patterns then have no request in flight. A journey asks again once: still without its shape at
// the next day change, it is given up (dropped from pendingList, logged once), its outcome having
// been counted in its own day. An answer for a shape its pattern already holds (a repeated
// request's) changes nothing but the journey's pending entry and the pattern's queue.
//
// Refused journeys: a journey whose stop links or stop list cannot be resolved (BQRZW0103E after
// its cause), or whose stop links run over a route link whose points lie further apart than its
// stored length allows (RouteLinkLengths.h; BQRZW0103E), gets no shape: it is counted
// (nRefusedJourneys) and its key sent on refusedJourneyPort, where the refresh counter counts it
// for the day. The route links are checked when the loads complete (and again when a later load
// record changes a route link or a point), each too-long one said once (BQRZW0111E); the initial
// publication leaves out a pattern's shape over one, so no bus is projected onto it.
//
// Publication is all or none: stops, milestones and physical shape leave together, or none of them
// (a lone stop list under a new id would make the projection drop the pattern's positions). A
// pattern counts as published (newJourneyShape4JourneyPattern) only once its records went out, so
// a publication that sent nothing is tried again at the pattern's next journey.
//
// Final markers: each output gets one, once, when inputs 0 to 9 have all delivered theirs (input 10
// does not count). No window marker is ever forwarded.
//
// State: the 21 state variables below, checkpointed in declaration order; shapeVersionTime starts
// at 0. The stop links over too-long route links are derived from the cache, not checkpointed:
// found again when a checkpoint of a completed load is restored. Threads: record and punctuation
// handlers may run concurrently when the runtime serves the inputs on several threads; each holds
// the state mutex for its whole handling, submissions included. Checkpoint and restore hold it too.
// Bad input is logged (catalogue messages of the shape functions) and dropped; nothing throws after
// construction. Construction throws FLQRuntimeOperatorException for a bad or missing constant.
//
// Metrics: nReRequestedShapes (shape requests repeated at a day change), nUnpublishedShapes
// (publications left out because a part could not be built or runs over a too-long route link),
// nPatternsWithoutShape (patterns skipped at the initial publication for want of a shape at
// publishShapeIndex), nRefusedJourneys (journeys refused a shape).
#pragma once

#include <set>
#include <tuple>

#include "operators/shape/shape-builder/HandlerSettings.h"
#include "operators/shape/shape-functions/SpatialCacheIntake.h"
#include "platform/runtime/Operator.h"
#include "records/HistoryNoticeRecords.h"
#include "records/JourneyShapeRecords.h"
#include "records/ShapeConstructionRecords.h"
#include "records/SpatialCache.h"
#include "records/TimetableRecords.h"

namespace shapeConstructor {

class handler_Base : public FLQ::Operator {
 public:
  explicit handler_Base(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using Operator::process;

  const HandlerSettings& settings() const { return settings_; }

 protected:
  // Once the loads have completed: checkRouteLinks again, for a cache changed since (a late load
  // record, a restored checkpoint).
  void recheckRouteLinks();

  FLQ::Mutex state_mutex_;

 private:
  // Input 8 (and the buffered journeys at the load completion, with a load port's copy of the
  // settings).
  void onJourney(const lumo::DatedVehicleJourney& journey, const JourneySettings& s);
  void requestShape(const lumo::DatedJourneyKey& key, const lumo::PhysicalShapeParts& parts,
                    FLQ::uint32 port, FLQ::int32 sampleInterval);
  void onAnswer(const lumo::PTTShapeAssignment& answer);
  void onDayChange(const lumo::DateTrigger& trigger);
  // Asks again for every journey still without its shape: first the waiting ones, then those
  // whose own request went unanswered; gives up those that asked again at the previous day change.
  void reRequestUnansweredJourneys();
  // Input 0 to 6 window marker.
  void onLoadEnd(const LoadPortSettings& s);
  void initialPublication(const LoadPortSettings& s);
  // Submits the three shape records when the physical shape of `journeyShapeRef` can be built
  // (into physicalShape_) and returns true; sends nothing, counts, logs and returns false
  // otherwise. The header values come from the arguments; stops and milestones are given built.
  bool publishShape(FLQ::int64 id, const FLQ::ustring& pattern, FLQ::int64 journeyShapeRef,
                    const FLQ::list<lumo::StopOnShape>& stops,
                    const FLQ::list<lumo::MileStoneOffset>& mileStones, FLQ::uint32 stopPort,
                    FLQ::uint32 mileStonePort, FLQ::uint32 shapePort);
  // Counts and logs a publication that sent nothing.
  void unpublished(FLQ::int64 id, const FLQ::ustring& pattern);
  // Finds the stop links over too-long route links in the cache, and says each such route link not
  // said before (BQRZW0111E).
  void checkRouteLinks();
  // Counts a journey that gets no shape and sends its key where the settings say.
  void refuse(const lumo::DatedJourneyKey& key);
  // Whether one of `stopLinks` runs over a too-long route link.
  bool overTooLongRouteLink(const FLQ::list<FLQ::int64>& stopLinks) const;
  void trace(int level, const std::string& text) const;

  HandlerSettings settings_;
  lumo::SpatialCacheIntake intake_;
  FLQ::Metric& n_re_requested_;
  FLQ::Metric& n_unpublished_;
  FLQ::Metric& n_patterns_without_shape_;
  FLQ::Metric& n_refused_;
  // Derived from cache_ by checkRouteLinks: the stop links that run over a too-long route link,
  // and the too-long route links said so far (ref, points, length).
  std::set<FLQ::int64> tooLongStopLinks_;
  std::set<std::tuple<FLQ::int64, FLQ::int64, FLQ::int64, FLQ::float64>> saidTooLong_;

  // State variables, in declaration (and checkpoint) order.
  lumo::SpatialCache cache_;
  lumo::StopPair stopLinkKey_;
  FLQ::blist<FLQ::boolean, kLoadPorts> puncts_;
  FLQ::boolean metaDone_ = false;
  FLQ::list<lumo::DatedVehicleJourney> pttCache_;
  lumo::LogicalJourneyShape logicShape_;
  lumo::JourneyShape physicalShape_;
  FLQ::list<lumo::StopOnShape> stopList_;
  FLQ::list<lumo::MileStoneOffset> mileStoneOffsets_;
  FLQ::list<lumo::StopSeqOffset> dbStopList_;
  FLQ::list<lumo::StopLinkSeq> dbStopLinks_;
  FLQ::map<lumo::DatedJourneyKey, lumo::PhysicalShapeParts> pendingList_;
  lumo::DatedJourneyKey pendingListKey_;
  FLQ::map<FLQ::ustring, FLQ::list<lumo::DatedJourneyKey>> pendingJourneyPatternList_;
  FLQ::uint64 shapeVersionTime_ = 0;
  FLQ::map<FLQ::ustring, FLQ::int64> newJourneyShape4JourneyPattern_;
  FLQ::map<FLQ::ustring, FLQ::int64> oldJourneyShape4JourneyPattern_;
  FLQ::map<FLQ::ustring, FLQ::int64> historyNotifyMap_;
  FLQ::int32 index_ = 0;
  FLQ::boolean initHistoryData_ = false;
  // The journeys asked again at the last day change, in the order asked.
  FLQ::list<lumo::DatedJourneyKey> askedAgain_;
};

// The operator the runtime constructs: adds the checkpoint entry points, which hold the state
// mutex so that a checkpoint never sees a record half handled.
class handler final : public handler_Base {
 public:
  using handler_Base::handler_Base;
  void getCheckpoint(FLQ::ByteWriter& out);
  void restoreCheckpoint(FLQ::ByteReader& in);
};

}  // namespace shapeConstructor
