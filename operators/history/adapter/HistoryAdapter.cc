// The history adapter's logic. Ring update (inputs 1 and 5): a shape without a ring starts from the
// input's ring starting value; a ring below the capacity takes the journey as a new slot; a full
// ring overwrites the slot of the shape's replace index (first use: the input's first replace
// index), which then advances, wrapping to the input's wrap index at the capacity, and logs the
// overwrite. So a full ring holds the last `capacity` journeys in slot order, not arrival order.
//
// A notified journey (input 5) is sent at once: as a delta (the journey alone, under the stamp of
// its pattern's last full send) when that send was of the same shape, else as a full history (the
// whole ring under a new stamp). With keepQueryCache false the shape's ring is dropped afterwards,
// and a pattern switching shapes forgets the previous shape's update id.
#include "operators/history/adapter/HistoryAdapter.h"

#include <algorithm>

#include "lib/logging/ZWLogger.h"
#include "operators/vehicle/projection-records/VehicleCategory.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"

namespace JourneyShapeHistory {

HistoryAdapter::HistoryAdapter(FLQ::OperatorContext& context) : Operator(context) {
  readSettings();
  checkSettings();
  declareStateVariable("shapeHistory", shapeHistory_);
  declareStateVariable("shapeHistoryReplaceIndex", shapeHistoryReplaceIndex_);
  declareStateVariable("shapeHistoryUpdateID", shapeHistoryUpdateID_);
  declareStateVariable("cachedHistoryQueryNotify", cachedHistoryQueryNotify_);
  declareStateVariable("cachedHistorySubmitNotify", cachedHistorySubmitNotify_);
  declareStateVariable("submittedHistory", submittedHistory_);
  declareStateVariable("puncts", puncts_);
  declareStateVariable("initialized", initialized_);
  declareStateVariable("max_count_per_shape", max_count_per_shape_);
  declareStateVariable("shapeVersionTime", shapeVersionTime_);
  declareStateVariable("queryNotifyID", queryNotifyID_);
  declareStateVariable("keepQueryCache", keepQueryCache_);
  declareStateVariable("unsentInitialHistory", unsentInitialHistory_);
  submits_without_ring_.setValue(0);
}

FLQ::uint64 HistoryAdapter::nextVersionTime() const {
  const auto now = static_cast<FLQ::uint64>(FLQ::Functions::Time::getTimestamp().getSeconds());
  return std::max(now, shapeVersionTime_ + 1);
}

void HistoryAdapter::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  FLQ::AutoPortMutex lock(mutex_, *this);
  switch (port) {
    case 0: {
      const auto& id = tuple.as<lumo::ShapeUpdateId>();
      if (!initialized_) shapeHistoryUpdateID_[id.journeyShapeInJourneyPattern_ID] = id.lastUpateID;
      break;
    }
    case 1: {
      const auto& journey = tuple.as<lumo::JourneyTimes>();
      updateRing(journey, settings_.initialRing);
      unsentInitialHistory_[journey.journeyShapeInJourneyPattern_ID] = journey.journeyPatternRef;
      break;
    }
    case 2: {
      const auto& notice = tuple.as<lumo::HistoryQueryNotification>();
      if (!initialized_) {
        cachedHistoryQueryNotify_.push_back(notice);
      } else {
        query(notice, settings_.queryDefaultNotifyId, settings_.queryPort);
      }
      break;
    }
    case 3: {
      const auto& notice = tuple.as<lumo::HistorySubmitNotification>();
      if (!initialized_) {
        cachedHistorySubmitNotify_.push_back(notice);
      } else {
        fullSend(notice, settings_.submitFirstSlot, settings_.submitPort);
      }
      break;
    }
    case 4: {
      const auto& id = tuple.as<lumo::ShapeUpdateId>();
      shapeHistoryUpdateID_[id.journeyShapeInJourneyPattern_ID] = id.lastUpateID;
      break;
    }
    default:
      notified(tuple.as<lumo::JourneyTimes>());
      break;
  }
}

void HistoryAdapter::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  if (punct != FLQ::Punctuation::WindowMarker || port > 1) return;
  FLQ::AutoPortMutex lock(mutex_, *this);
  loadEnded(port == 0 ? settings_.updateIdLoadEnd : settings_.historyLoadEnd);
}

void HistoryAdapter::updateRing(const lumo::JourneyTimes& journey, const RingUpdateSettings& s) {
  const FLQ::int64 shape = journey.journeyShapeInJourneyPattern_ID;
  auto it = shapeHistory_.find(shape);
  if (it == shapeHistory_.end()) it = shapeHistory_.emplace(shape, s.ringStart).first;
  lumo::ShapeHistoryRing& ring = it->second;
  if (ring.count < max_count_per_shape_) {
    ring.time.push_back(journey.time);
    ++ring.count;
    return;
  }
  auto index = shapeHistoryReplaceIndex_.try_emplace(shape, s.firstReplaceIndex).first;
  const FLQ::uint16 k = index->second;
  ring.time[k] = journey.time;
  index->second =
      k + 1 == max_count_per_shape_ ? s.wrapReplaceIndex : static_cast<FLQ::uint16>(k + 1);
  lumo::PatternShapeId param;
  param.journeyPatternRef = journey.journeyPatternRef;
  param.shapeID = shape;
  ZWLogger::InfoMessage(s.overwriteLogSource, s.overwriteLogKey, param);
}

void HistoryAdapter::query(const lumo::HistoryQueryNotification& notice,
                           FLQ::int64 default_notify_id, FLQ::uint32 port) {
  const FLQ::int64 shape = notice.journeyShapeInJourneyPattern_ID;
  auto unsent = unsentInitialHistory_.find(shape);
  if (unsent != unsentInitialHistory_.end()) {
    // The query asks only for journeys after the loaded ones: the loaded ring goes now.
    lumo::HistorySubmitNotification send;
    send.journeyShapeInJourneyPattern_ID = shape;
    send.journeyPatternRef = unsent->second;
    fullSend(send, settings_.submitFirstSlot, settings_.submitPort);
  }
  auto known = shapeHistoryUpdateID_.find(shape);
  queryNotifyID_ = known != shapeHistoryUpdateID_.end() ? known->second : default_notify_id;
  lumo::HistoryQueryNotification out;
  out.journeyShapeInJourneyPattern_ID = shape;
  out.sampleInterval = notice.sampleInterval;
  out.notifyID = queryNotifyID_;
  submit(out, port);
}

void HistoryAdapter::fullSend(const lumo::HistorySubmitNotification& notice, FLQ::uint16 first_slot,
                              FLQ::uint32 port) {
  const FLQ::int64 shape = notice.journeyShapeInJourneyPattern_ID;
  if (shapeHistory_.find(shape) == shapeHistory_.end()) {
    // Nothing to send; the prediction keeps what it had. Traced so a missing load shows.
    submits_without_ring_.incrementValue(1);
    FLQ::write_appmsg(FLQ::T_INFO, FLQ::flqAppTrcAspect("history"), getName(), __FILE__, __LINE__,
                      getName() + ": submit notice for shape " + std::to_string(shape) +
                          " (journey pattern " + notice.journeyPatternRef.toUTF8() +
                          ") has no history ring; nothing sent");
    return;
  }
  shapeVersionTime_ = nextVersionTime();
  lumo::SubmittedShapeVersion& sent = submittedHistory_[notice.journeyPatternRef];
  sent.shapeID = shape;
  sent.shapeVersionTime = shapeVersionTime_;
  sendRing(shape, notice.journeyPatternRef, first_slot, port);
}

void HistoryAdapter::sendRing(FLQ::int64 shape, const FLQ::ustring& pattern, FLQ::uint16 first_slot,
                              FLQ::uint32 port) {
  const lumo::ShapeHistoryRing& ring = shapeHistory_.at(shape);
  unsentInitialHistory_.erase(shape);
  out_.journeyShapeInJourneyPattern_ID = shape;
  out_.journeyPatternRef = pattern;
  out_.shapeVersionTime = shapeVersionTime_;
  for (FLQ::uint16 i = first_slot; i < ring.count; ++i) {
    out_.category = lumo::getCategory();
    out_.time = ring.time[i];
    submit(out_, port);
  }
}

void HistoryAdapter::notified(const lumo::JourneyTimes& journey) {
  const NotifiedSendSettings& s = settings_.notifiedSend;
  const FLQ::int64 shape = journey.journeyShapeInJourneyPattern_ID;
  updateRing(journey, settings_.notifiedRing);
  lumo::PatternShapeId param;
  param.journeyPatternRef = journey.journeyPatternRef;
  param.shapeID = shape;
  auto sent = submittedHistory_.find(journey.journeyPatternRef);
  if (sent != submittedHistory_.end() && sent->second.shapeID == shape) {
    ZWLogger::InfoMessage(s.deltaLogSource, s.deltaLogKey, param);
    out_.journeyShapeInJourneyPattern_ID = shape;
    out_.journeyPatternRef = journey.journeyPatternRef;
    out_.shapeVersionTime = sent->second.shapeVersionTime;
    out_.category = lumo::getCategory();
    out_.time = journey.time;
    submit(out_, s.deltaPort);
  } else {
    if (!keepQueryCache_ && sent != submittedHistory_.end()) {
      shapeHistoryUpdateID_.erase(sent->second.shapeID);
    }
    ZWLogger::InfoMessage(s.replaceLogSource, s.replaceLogKey, param);
    shapeVersionTime_ = nextVersionTime();
    lumo::SubmittedShapeVersion& entry = submittedHistory_[journey.journeyPatternRef];
    entry.shapeID = shape;
    entry.shapeVersionTime = shapeVersionTime_;
    sendRing(shape, journey.journeyPatternRef, s.replaceFirstSlot, s.replacePort);
  }
  if (!keepQueryCache_) shapeHistory_.erase(shape);
}

void HistoryAdapter::loadEnded(const LoadEndSettings& s) {
  if (puncts_[s.testFlagIndex]) return;
  puncts_[s.setFlagIndex] = s.flagValue;
  ZWLogger::InfoMessage(s.logSource, s.logKey);
  if (!puncts_[s.bothLoadedFlagIndex1] || !puncts_[s.bothLoadedFlagIndex2]) return;
  // Submit notices before query notices, each in arrival order, whatever order they came in.
  for (const lumo::HistorySubmitNotification& notice : cachedHistorySubmitNotify_) {
    fullSend(notice, s.replaySubmitFirstSlot, s.replaySubmitPort);
  }
  cachedHistorySubmitNotify_.clear();
  for (const lumo::HistoryQueryNotification& notice : cachedHistoryQueryNotify_) {
    query(notice, s.replayDefaultNotifyId, s.replayQueryPort);
  }
  cachedHistoryQueryNotify_.clear();
  initialized_ = s.initializedValue;
}

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::adpater", HistoryAdapter);

}  // namespace JourneyShapeHistory
