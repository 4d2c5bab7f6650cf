// shapeConstructor::handler, inputs 7 to 9: timetable journeys, the database's answers to shape
// requests, and the day change. Callers hold the state mutex.
//
// A journey of pattern P either matches a cached shape of P (reused: moved to the front of P's
// list, published when it differs from the shape published for P since the last day change, or
// before it when P has not been published since; history asked once per pattern and day; the
// journey reported with ShapeInPatternOfJourney) or does not (its stop links, stops and milestones
// kept in pendingList; the first such journey of P sends PTTJourneyShape, the others wait in
// pendingJourneyPatternList until an answer for P arrives, or the day change has them ask for
// themselves, once: a journey still without its shape at the next day change is given up). A
// journey that cannot have a shape is refused: counted and its key sent to the refresh counter.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "lib/logging/ZWLogger.h"
#include "operators/shape/shape-builder/ShapeConstructorHandler.h"
#include "operators/shape/shape-functions/JourneyShapeResolution.h"
#include "operators/shape/shape-functions/MileStones.h"
#include "operators/shape/shape-functions/PhysicalShape.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "records/ShapeMessageParams.h"

namespace shapeConstructor {

using namespace com::orvik::qrl::pendar::lumo::main;

namespace {

FLQ::uint64 nowSeconds() {
  return static_cast<FLQ::uint64>(FLQ::Functions::Time::getTimestamp().getSeconds());
}

DatedJourneyKey keyOf(const FLQ::ustring& datedVehicleJourneyRef, const FLQ::ustring& date) {
  DatedJourneyKey key;
  key.datedVehicleJourneyRef = datedVehicleJourneyRef;
  key.date = date;
  return key;
}

ShapeInPatternOfJourney assignment(const DatedJourneyKey& key, FLQ::int64 id) {
  ShapeInPatternOfJourney out;
  out.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
  out.date = key.date;
  out.journeyShapeInJourneyPattern_ID = id;
  return out;
}

std::string describeKey(const DatedJourneyKey& key) {
  return "journey '" + key.datedVehicleJourneyRef.toUTF8() + "' of " + key.date.toUTF8();
}

}  // namespace

void handler_Base::onJourney(const DatedVehicleJourney& journey, const JourneySettings& s) {
  const DatedJourneyKey key = keyOf(journey.datedVehicleJourneyRef, journey.date);
  const FLQ::ustring& pattern = journey.journeyPatternRef;
  if (!GetJourneyShape4PTT(journey, cache_, logicShape_, stopList_, index_)) {
    refuse(key);
    return;
  }
  // Its route link was said when found (BQRZW0111E); the journey is said as any journey without a
  // shape is, and neither gets a cached shape published nor asks the database for a new one.
  if (overTooLongRouteLink(logicShape_.stopLinks)) {
    JourneyPatternOfJourneyParam param;
    param.journeyPattern = pattern;
    param.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
    ZWLogger::ErrorMessage(getName(), "BQRZW0103E", param);
    refuse(key);
    return;
  }

  if (logicShape_.journeyShapeInJourneyPattern_ID == s.noShapeId) {
    GetMileStoneOffsetList(stopList_, s.pendingSampleInterval, mileStoneOffsets_);
    PhysicalShapeParts& parts = pendingList_[key];
    parts.stopLinks = logicShape_.stopLinks;
    parts.stopList = stopList_;
    parts.mileStoneOffsets = mileStoneOffsets_;
    auto waiting = pendingJourneyPatternList_.find(pattern);
    if (waiting != pendingJourneyPatternList_.end()) {
      waiting->second.push_back(key);
      return;
    }
    requestShape(key, parts, s.shapeRequestPort, s.requestSampleInterval);
    pendingJourneyPatternList_[pattern] = s.initialWaitingList;
    return;
  }

  const FLQ::int64 shape_ref = logicShape_.journeyShapeRef;
  const FLQ::int64 id = logicShape_.journeyShapeInJourneyPattern_ID;
  JourneyShapeOfJourney found;
  found.journeyShapeRef = shape_ref;
  found.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
  found.date = key.date;
  ZWLogger::InfoMessage(s.foundShapeLogSource, s.foundShapeLogKey, found);

  auto shapes = cache_.journeyPatternShape.find(pattern);
  if (shapes != cache_.journeyPatternShape.end()) {
    MoveElement(shapes->second, index_, s.reusedShapePosition);
  }
  if (RequireNewJourneyShape(pattern, shape_ref, newJourneyShape4JourneyPattern_,
                             oldJourneyShape4JourneyPattern_)) {
    shapeVersionTime_ = nowSeconds();
    GetMileStoneOffsetList(stopList_, s.reusedSampleInterval, mileStoneOffsets_);
    // Recorded only once sent, so that a publication that sent nothing is tried again.
    if (publishShape(id, pattern, shape_ref, stopList_, mileStoneOffsets_, s.reusedStopShapePort,
                     s.reusedMileStoneShapePort, s.reusedJourneyShapePort)) {
      newJourneyShape4JourneyPattern_[pattern] = shape_ref;
    }
  }
  if (historyNotifyMap_.find(pattern) == historyNotifyMap_.end()) {
    historyNotifyMap_[pattern] = id;
    HistoryQueryNotification query;
    query.journeyShapeInJourneyPattern_ID = id;
    query.sampleInterval = s.historyQuerySampleInterval;
    query.notifyID = s.historyQueryNotifyId;
    submit(query, s.historyQueryPort);
  }
  submit(assignment(key, id), s.shapeInPatternPort);
}

void handler_Base::requestShape(const DatedJourneyKey& key, const PhysicalShapeParts& parts,
                                FLQ::uint32 port, FLQ::int32 sampleInterval) {
  GetStopList4DB(parts.stopList, dbStopList_);
  GetMileStoneOffsetList(parts.stopList, sampleInterval, mileStoneOffsets_);
  GetStopLinks4DB(parts.stopLinks, dbStopLinks_);
  PTTJourneyShape request;
  request.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
  request.date = key.date;
  request.mileAge = GetMileAge(parts.stopList);
  request.stops = dbStopList_;
  request.stopLinks = dbStopLinks_;
  request.mileStoneOffsets = mileStoneOffsets_;
  submit(request, port);
}

void handler_Base::onAnswer(const PTTShapeAssignment& answer) {
  const AnswerSettings& s = settings_.answer;
  const DatedJourneyKey key = keyOf(answer.datedVehicleJourneyRef, answer.date);
  const FLQ::ustring& pattern = answer.journeyPatternRef;
  JourneyShapeAssignment created;
  created.journeyShapeRef = answer.journeyShapeRef;
  created.journeyPatternRef = pattern;
  created.datedVehicleJourneyRef = key.datedVehicleJourneyRef;
  created.date = key.date;
  ZWLogger::InfoMessage(s.createdShapeLogSource, s.createdShapeLogKey, created);

  // Any answer for the pattern releases its queue, whichever journey it answers.
  auto waiting = pendingJourneyPatternList_.find(pattern);
  if (waiting != pendingJourneyPatternList_.end()) {
    const FLQ::list<DatedJourneyKey> released = std::move(waiting->second);
    pendingJourneyPatternList_.erase(waiting);
    for (const DatedJourneyKey& k : released) {
      submit(assignment(k, answer.journeyShapeInJourneyPattern_ID), s.releasedJourneyPort);
      // A released journey has its shape: its parts would otherwise stay for the operator's life.
      if (!(k == key)) pendingList_.erase(k);
    }
  }

  pendingListKey_ = key;
  auto entry = pendingList_.find(key);
  if (entry == pendingList_.end()) return;
  const PhysicalShapeParts parts = std::move(entry->second);
  pendingList_.erase(entry);
  auto shapes = cache_.journeyPatternShape.try_emplace(pattern, s.initialPatternShapeList).first;
  // Journeys asked again at a day change are answered with the shape the database gave their
  // pattern's first answer: the pattern keeps one entry of it, published once.
  const bool known = std::any_of(
      shapes->second.begin(), shapes->second.end(), [&](const JourneyShapeRefItem& i) {
        return i.id == answer.journeyShapeInJourneyPattern_ID &&
               i.journeyShapeRef == answer.journeyShapeRef;
      });
  if (known) return;
  cache_.journeyShape[answer.journeyShapeRef] = parts.stopLinks;
  JourneyShapeRefItem item;
  item.id = answer.journeyShapeInJourneyPattern_ID;
  item.journeyShapeRef = answer.journeyShapeRef;
  shapes->second.insertAt(s.newShapeInsertPosition, item);
  shapeVersionTime_ = nowSeconds();
  publishShape(answer.journeyShapeInJourneyPattern_ID, pattern, answer.journeyShapeRef,
               parts.stopList, parts.mileStoneOffsets, s.createdStopShapePort,
               s.createdMileStoneShapePort, s.createdJourneyShapePort);
}

void handler_Base::onDayChange(const DateTrigger& trigger) {
  MergeJourneyShape4JourneyPattern(newJourneyShape4JourneyPattern_,
                                   oldJourneyShape4JourneyPattern_);
  newJourneyShape4JourneyPattern_ = settings_.dayChange.dayStartNewShapeMap;
  historyNotifyMap_ = settings_.dayChange.dayStartHistoryNotifyMap;
  // Before the date goes on: the refresh counter counts an outcome for the day current when it
  // arrives, and these requests belong to the day that ends here.
  reRequestUnansweredJourneys();
  submit(trigger, settings_.dayChange.dateTriggerPort);
}

void handler_Base::reRequestUnansweredJourneys() {
  const JourneySettings& s = settings_.journey;
  // Each waiting journey asks for itself: its request is its outcome of the ending day, counted
  // before the date goes on. Released by an answer instead, it would be counted in the new day:
  // the answer comes back through the shape-assignment file only after this handling. The new
  // day's journeys of these patterns send requests of their own; any answer for a pattern still
  // releases them.
  const auto waiting_by_pattern = std::move(pendingJourneyPatternList_);
  pendingJourneyPatternList_.clear();
  std::vector<DatedJourneyKey> waiting;
  std::vector<std::pair<DatedJourneyKey, std::string>> asked;
  for (const auto& [pattern, keys] : waiting_by_pattern) {
    for (const DatedJourneyKey& key : keys) {
      waiting.push_back(key);
      asked.emplace_back(key, "no answer to the shape request of journey pattern '" +
                                  pattern.toUTF8() + "' by the day change; asked again for " +
                                  describeKey(key));
    }
  }
  // Then the journeys whose own request went unanswered: each has had its outcome counted, so its
  // repeated one follows every waiting journey's and cannot complete a day that still lacks one.
  for (const auto& [key, parts] : pendingList_) {
    if (std::find(waiting.begin(), waiting.end(), key) != waiting.end()) continue;
    asked.emplace_back(key, "no answer to the shape request of " + describeKey(key) +
                                " by the day change; asked again");
  }
  // A journey belongs to its service day: one asked again at the previous day change has had its
  // outcome counted in its own day, and a request refused every time would otherwise be repeated,
  // and counted in some later day, for ever.
  const FLQ::list<DatedJourneyKey> asked_before = std::move(askedAgain_);
  askedAgain_.clear();
  for (const auto& [key, text] : asked) {
    auto entry = pendingList_.find(key);
    if (entry == pendingList_.end()) continue;
    if (std::find(asked_before.begin(), asked_before.end(), key) != asked_before.end()) {
      trace(FLQ::T_ERROR, describeKey(key) +
                              " given up: no answer to its shape request since it asked again at "
                              "the previous day change; it stays without a shape");
      pendingList_.erase(entry);
      continue;
    }
    trace(FLQ::T_WARN, text);
    const PhysicalShapeParts parts = entry->second;
    requestShape(key, parts, s.shapeRequestPort, s.requestSampleInterval);
    askedAgain_.push_back(key);
    n_re_requested_.incrementValue();
  }
}

bool handler_Base::publishShape(FLQ::int64 id, const FLQ::ustring& pattern,
                                FLQ::int64 journeyShapeRef, const FLQ::list<StopOnShape>& stops,
                                const FLQ::list<MileStoneOffset>& mileStones, FLQ::uint32 stopPort,
                                FLQ::uint32 mileStonePort, FLQ::uint32 shapePort) {
  if (!GetPhysicalJourneyShape(pattern, id, shapeVersionTime_, journeyShapeRef, cache_,
                               physicalShape_)) {
    unpublished(id, pattern);
    return false;
  }
  JourneyStopShape stop_shape;
  stop_shape.journeyShapeInJourneyPattern_ID = id;
  stop_shape.journeyPatternRef = pattern;
  stop_shape.shapeVersionTime = shapeVersionTime_;
  stop_shape.location = stops;
  submit(stop_shape, stopPort);
  JourneyMileStoneShape mile_stone_shape;
  mile_stone_shape.journeyShapeInJourneyPattern_ID = id;
  mile_stone_shape.journeyPatternRef = pattern;
  mile_stone_shape.shapeVersionTime = shapeVersionTime_;
  mile_stone_shape.location = mileStones;
  submit(mile_stone_shape, mileStonePort);
  submit(physicalShape_, shapePort);
  return true;
}

void handler_Base::refuse(const DatedJourneyKey& key) {
  n_refused_.incrementValue();
  if (settings_.refusal.refusedJourneyPort) submit(key, *settings_.refusal.refusedJourneyPort);
}

void handler_Base::unpublished(FLQ::int64 id, const FLQ::ustring& pattern) {
  n_unpublished_.incrementValue();
  trace(FLQ::T_WARN, "journey shape " + std::to_string(id) + " of journey pattern '" +
                         pattern.toUTF8() +
                         "' not published; the pattern's next journey tries again");
}

}  // namespace shapeConstructor
