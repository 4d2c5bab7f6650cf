// JourneyShapeHistory::adpater: per journey shape a bounded ring of past journeys, filled from the
// initial load and the notified queries; history notices become history queries (with the shape's
// last update id) and history sends (VersionedJourneyHistory) to the prediction.
//
// Ports. Inputs: 0 ShapeUpdateId (initial), 1 JourneyTimes (initial), 2 HistoryQueryNotification,
// 3 HistorySubmitNotification, 4 ShapeUpdateId (notified), 5 JourneyTimes (notified). Outputs:
// the query output (HistoryQueryNotification) and the history output (VersionedJourneyHistory),
// each submission on the port its setting names.
//
// Phases: while loading (`initialized` false) notices are held in arrival order; the first window
// marker of the second initial load to end replays the held submit notices, then the held query
// notices, and sets `initialized`. Initial update ids (input 0) are taken only while loading.
// Window markers on inputs 2 to 5 and final markers change nothing; the runtime sends one final
// marker per output once all six inputs have ended.
//
// Settings: 56 runtime constants named after their roles (adapter-constants.yaml is the deployed
// set; docs/application-description.md lists them). Construction refuses, with
// FLQRuntimeOperatorException naming the operator and the constant: a capacity of 0; a replace or
// wrap index not below the capacity; a flag index other than 0 or 1; initialPuncts without exactly
// two flags; a ring (starting value or initial ring) whose count differs from its slots or exceeds
// the capacity; an initial replace index not below the capacity; switch and capacity texts that do
// not read as boolean / uint16.
//
// Rings filled by the initial load reach the prediction with the first query notice of their
// shape: a shape whose loaded ring has not been sent in full yet is first handled as a submit
// notice (input 3's settings) for the journey pattern of its loaded journeys. Without it, a start
// with the shape builder asking by query notices only would send the loaded rings not before a
// journey of the shape is stored again, since the queries ask only for journeys after the loaded
// ones.
//
// Version stamps: each full send stamps max(wall-clock seconds, previous stamp + 1), so stamps
// strictly increase, also for two sends in one second or a clock stepping back.
//
// Logging: the informational messages whose source and key are settings (BQRZW0051I, 0052I at the
// end of each initial load; 0105I at each overwrite of a full ring; 0058I/0059I at a notified
// journey's full or delta send). A submit notice for a shape without a ring sends nothing; it is
// traced and counted in the metric nSubmitsWithoutRing.
//
// Threads: every tuple handler and the punctuation handler of inputs 0 and 1 run whole, submissions
// included, under the state mutex (taken when inputs arrive on several threads).
#pragma once

#include <string>

#include "operators/eta/records/VersionedJourneyHistory.h"
#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Map.h"
#include "platform/runtime/Mutex.h"
#include "platform/runtime/Operator.h"
#include "records/HistoryNoticeRecords.h"

namespace JourneyShapeHistory {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// The settings of the end of one initial load (a window marker on input 0 or 1).
struct LoadEndSettings {
  FLQ::int32 testFlagIndex = 0;   // the load flag tested: acted on only while it is false
  FLQ::boolean flagValue = true;  // written ...
  FLQ::int32 setFlagIndex = 0;    // ... into this flag
  FLQ::rstring logSource;
  FLQ::rstring logKey;
  FLQ::int32 bothLoadedFlagIndex1 = 0;  // replay when both these flags are true
  FLQ::int32 bothLoadedFlagIndex2 = 1;
  FLQ::uint16 replaySubmitFirstSlot = 0;
  FLQ::uint32 replaySubmitPort = 1;
  FLQ::int64 replayDefaultNotifyId = 0;
  FLQ::uint32 replayQueryPort = 0;
  FLQ::boolean initializedValue = true;
};

// The ring update of input 1 or 5.
struct RingUpdateSettings {
  lumo::ShapeHistoryRing ringStart;
  FLQ::uint16 firstReplaceIndex = 0;
  FLQ::uint16 wrapReplaceIndex = 0;
  FLQ::rstring overwriteLogSource;
  FLQ::rstring overwriteLogKey;
};

struct NotifiedSendSettings {
  FLQ::rstring replaceLogSource;
  FLQ::rstring replaceLogKey;
  FLQ::uint16 replaceFirstSlot = 0;
  FLQ::uint32 replacePort = 1;
  FLQ::rstring deltaLogSource;
  FLQ::rstring deltaLogKey;
  FLQ::uint32 deltaPort = 1;
};

struct AdapterSettings {
  LoadEndSettings updateIdLoadEnd;      // input 0
  RingUpdateSettings initialRing;       // input 1
  LoadEndSettings historyLoadEnd;       // input 1's window marker
  FLQ::int64 queryDefaultNotifyId = 0;  // input 2
  FLQ::uint32 queryPort = 0;
  FLQ::uint16 submitFirstSlot = 0;  // input 3
  FLQ::uint32 submitPort = 1;
  RingUpdateSettings notifiedRing;  // input 5
  NotifiedSendSettings notifiedSend;
};

class HistoryAdapter : public FLQ::Operator {
 public:
  explicit HistoryAdapter(FLQ::OperatorContext& context);

  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void process(const FLQ::Punctuation& punct, FLQ::uint32 port) override;
  using Operator::process;

 private:
  using Rings = FLQ::map<FLQ::int64, lumo::ShapeHistoryRing>;

  // AdapterSettings.cc: reads the 56 constants into settings_ and the state's initial values,
  // then refuses values outside the limits the logic needs.
  void readSettings();
  void readLoadEnd(const std::string& prefix, LoadEndSettings& s);
  void readRingUpdate(const std::string& prefix, RingUpdateSettings& s);
  void checkSettings() const;

  void updateRing(const lumo::JourneyTimes& journey, const RingUpdateSettings& s);
  void query(const lumo::HistoryQueryNotification& notice, FLQ::int64 default_notify_id,
             FLQ::uint32 port);
  void fullSend(const lumo::HistorySubmitNotification& notice, FLQ::uint16 first_slot,
                FLQ::uint32 port);
  // Sends the ring of `shape` from `first_slot` under shapeVersionTime_; the ring then counts as
  // sent (no longer in unsentInitialHistory_).
  void sendRing(FLQ::int64 shape, const FLQ::ustring& pattern, FLQ::uint16 first_slot,
                FLQ::uint32 port);
  void notified(const lumo::JourneyTimes& journey);
  void loadEnded(const LoadEndSettings& s);
  // The stamp of a new full send: the wall-clock seconds, or the previous stamp + 1 when that is
  // not later.
  FLQ::uint64 nextVersionTime() const;

  FLQ::Mutex mutex_;
  AdapterSettings settings_;

  // State variables, in declaration (checkpoint) order.
  Rings shapeHistory_;
  FLQ::map<FLQ::int64, FLQ::uint16> shapeHistoryReplaceIndex_;
  FLQ::map<FLQ::int64, FLQ::int64> shapeHistoryUpdateID_;
  FLQ::list<lumo::HistoryQueryNotification> cachedHistoryQueryNotify_;
  FLQ::list<lumo::HistorySubmitNotification> cachedHistorySubmitNotify_;
  FLQ::map<FLQ::ustring, lumo::SubmittedShapeVersion> submittedHistory_;
  FLQ::blist<FLQ::boolean, 2> puncts_;
  FLQ::boolean initialized_ = false;
  FLQ::uint16 max_count_per_shape_ = 0;
  FLQ::uint64 shapeVersionTime_ = 0;
  FLQ::int64 queryNotifyID_ = 0;
  FLQ::boolean keepQueryCache_ = true;
  // Shape id to the journey pattern of its journeys from the initial load, while its ring has not
  // been sent in full.
  FLQ::map<FLQ::int64, FLQ::ustring> unsentInitialHistory_;

  lumo::VersionedJourneyHistory out_;
  FLQ::Metric& submits_without_ring_ = getCustomMetric("nSubmitsWithoutRing");
};

}  // namespace JourneyShapeHistory
