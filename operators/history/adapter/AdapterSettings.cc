// Reading and checking the 56 runtime constants of JourneyShapeHistory::adpater, in their
// declaration order: the end of the update-id load (12), the initial ring update (5), the end of
// the history load (12), the query notice (2), the submit notice (2), the notified journey (12),
// the initial values (11: seven collections, then the load switch, capacity and two keep-cache
// switches as text).
#include <string>

#include "operators/history/adapter/HistoryAdapter.h"

namespace JourneyShapeHistory {
namespace {

// Refuses constant `name` for not being `expected`; the exception's text says `why`.
[[noreturn]] void refuse(const FLQ::OperatorContext& context, const std::string& name,
                         const std::string& why, const std::string& expected) {
  // Declared [[noreturn]], so callers treat a refusal as the end of reading or checking.
  context.refuseGivenRTC(name, expected, " " + why);
}

}  // namespace

// Reads the 12 load-end constants under `prefix`, such as "updateIdLoadEnd.testFlagIndex". It is
// called once for the update-id load and once for the history load.
void HistoryAdapter::readLoadEnd(const std::string& prefix, LoadEndSettings& s) {
  initRTC(prefix + "testFlagIndex", s.testFlagIndex);
  initRTC(prefix + "flagValue", s.flagValue);
  initRTC(prefix + "setFlagIndex", s.setFlagIndex);
  initRTC(prefix + "logSource", s.logSource);
  initRTC(prefix + "logKey", s.logKey);
  initRTC(prefix + "bothLoadedFlagIndex1", s.bothLoadedFlagIndex1);
  initRTC(prefix + "bothLoadedFlagIndex2", s.bothLoadedFlagIndex2);
  initRTC(prefix + "replaySubmitFirstSlot", s.replaySubmitFirstSlot);
  initRTC(prefix + "replaySubmitPort", s.replaySubmitPort);
  initRTC(prefix + "replayDefaultNotifyId", s.replayDefaultNotifyId);
  initRTC(prefix + "replayQueryPort", s.replayQueryPort);
  initRTC(prefix + "initializedValue", s.initializedValue);
}

// Reads the 5 ring-update constants under `prefix`, for the initial ring update and for the
// notified journey.
void HistoryAdapter::readRingUpdate(const std::string& prefix, RingUpdateSettings& s) {
  initRTC(prefix + "ringStart", s.ringStart);
  initRTC(prefix + "firstReplaceIndex", s.firstReplaceIndex);
  initRTC(prefix + "wrapReplaceIndex", s.wrapReplaceIndex);
  initRTC(prefix + "overwriteLogSource", s.overwriteLogSource);
  initRTC(prefix + "overwriteLogKey", s.overwriteLogKey);
}

// Reads in the order of the declared constants. The 12 notified-journey constants are the ring
// update's 5 plus the 7 notifiedSend entries. The 11 initial values are the six collections read
// directly, the punctuation list, and four text switches, for 56 in all.
void HistoryAdapter::readSettings() {
  AdapterSettings& s = settings_;
  readLoadEnd("updateIdLoadEnd.", s.updateIdLoadEnd);
  readRingUpdate("initialHistory.", s.initialRing);
  readLoadEnd("historyLoadEnd.", s.historyLoadEnd);
  initRTC("queryNotice.defaultNotifyId", s.queryDefaultNotifyId);
  initRTC("queryNotice.queryPort", s.queryPort);
  initRTC("submitNotice.firstSlot", s.submitFirstSlot);
  initRTC("submitNotice.historyPort", s.submitPort);
  readRingUpdate("notifiedHistory.", s.notifiedRing);
  NotifiedSendSettings& n = s.notifiedSend;
  initRTC("notifiedHistory.replaceLogSource", n.replaceLogSource);
  initRTC("notifiedHistory.replaceLogKey", n.replaceLogKey);
  initRTC("notifiedHistory.replaceFirstSlot", n.replaceFirstSlot);
  initRTC("notifiedHistory.replacePort", n.replacePort);
  initRTC("notifiedHistory.deltaLogSource", n.deltaLogSource);
  initRTC("notifiedHistory.deltaLogKey", n.deltaLogKey);
  initRTC("notifiedHistory.deltaPort", n.deltaPort);

  initRTC("initialShapeHistory", shapeHistory_);
  initRTC("initialReplaceIndex", shapeHistoryReplaceIndex_);
  initRTC("initialUpdateIds", shapeHistoryUpdateID_);
  initRTC("initialQueryNotices", cachedHistoryQueryNotify_);
  initRTC("initialSubmitNotices", cachedHistorySubmitNotify_);
  initRTC("initialSubmittedHistory", submittedHistory_);
  FLQ::list<FLQ::boolean> puncts;
  initRTC("initialPuncts", puncts);
  // A list of three flags, for example, is refused with the text "holds 3 flags".
  if (puncts.size() != 2) {
    refuse(
        getContext(), "initialPuncts",
        "holds " + std::to_string(puncts.size()) + " flags; the two initial loads need exactly two",
        "a list of two flags");
  }
  // Appends to puncts_ rather than replacing it.
  for (FLQ::boolean p : puncts) puncts_.push_back(p);
  const FLQ::OperatorContext& c = getContext();
  // The flag is negated: initialLoadText true means the initial load is still to come, so
  // initialized_ starts false.
  initialized_ = !c.requiredRTC<FLQ::boolean>("initialLoadText");
  // With 0 the first journey of a shape would need a slot that does not exist.
  max_count_per_shape_ = c.requiredRTC<FLQ::uint16>("capacityText", {.min = 1});
  // Both read, so a bad second text is refused even when the first is true.
  const bool keep1 = c.requiredRTC<FLQ::boolean>("keepQueryCacheText1");
  const bool keep2 = c.requiredRTC<FLQ::boolean>("keepQueryCacheText2");
  // The query cache is kept when either switch is true.
  keepQueryCache_ = keep1 || keep2;
}

// Every bound here depends on max_count_per_shape_, so it only means something after readSettings
// has set it.
void HistoryAdapter::checkSettings() const {
  const FLQ::OperatorContext& op = getContext();
  const FLQ::uint16 capacity = max_count_per_shape_;

  auto belowCapacity = [&](const std::string& name, FLQ::uint16 index) {
    // Slots are numbered from 0. With capacity 4, indexes 0 to 3 pass and 4 is refused.
    if (index >= capacity) {
      refuse(op, name,
             "is " + std::to_string(index) + ", not below the capacity " + std::to_string(capacity),
             "an index below the capacity " + std::to_string(capacity));
    }
  };
  auto ringFits = [&](const std::string& name, const lumo::ShapeHistoryRing& ring) {
    // The count must equal the number of time slots and stay within capacity. With capacity 4, a
    // count of 3 with 3 slots passes, while a count of 3 with 2 slots, or 5 with 5, is refused.
    if (ring.count != ring.time.size() || ring.count > capacity) {
      refuse(
          op, name,
          "holds a ring of count " + std::to_string(ring.count) + " and " +
              std::to_string(ring.time.size()) + " slot(s); count must equal the slots and " +
              "stay within the capacity " + std::to_string(capacity),
          "a ring whose count equals its slots, within the capacity " + std::to_string(capacity));
    }
  };
  for (const char* prefix : {"initialHistory.", "notifiedHistory."}) {
    // The prefix string selects which ring settings to check, and the same prefix names the
    // constants in the refusal.
    const RingUpdateSettings& r =
        std::string(prefix) == "initialHistory." ? settings_.initialRing : settings_.notifiedRing;
    belowCapacity(std::string(prefix) + "firstReplaceIndex", r.firstReplaceIndex);
    belowCapacity(std::string(prefix) + "wrapReplaceIndex", r.wrapReplaceIndex);
    ringFits(std::string(prefix) + "ringStart", r.ringStart);
  }
  // Each shape's initial ring must fit the same way as the configured rings.
  for (const auto& [shape, ring] : shapeHistory_) ringFits("initialShapeHistory", ring);
  for (const auto& [shape, index] : shapeHistoryReplaceIndex_) {
    belowCapacity("initialReplaceIndex", index);
  }

  auto flagIndex = [&](const std::string& name, FLQ::int32 index) {
    // Only 0 and 1 are accepted, the two positions of the two-flag list that readSettings
    // requires.
    if (index != 0 && index != 1) {
      refuse(op, name, "is " + std::to_string(index) + ", not a load flag index (0 or 1)",
             "a load flag index (0 or 1)");
    }
  };
  for (const char* prefix : {"updateIdLoadEnd.", "historyLoadEnd."}) {
    const LoadEndSettings& l = std::string(prefix) == "updateIdLoadEnd." ? settings_.updateIdLoadEnd
                                                                         : settings_.historyLoadEnd;
    flagIndex(std::string(prefix) + "testFlagIndex", l.testFlagIndex);
    flagIndex(std::string(prefix) + "setFlagIndex", l.setFlagIndex);
    flagIndex(std::string(prefix) + "bothLoadedFlagIndex1", l.bothLoadedFlagIndex1);
    flagIndex(std::string(prefix) + "bothLoadedFlagIndex2", l.bothLoadedFlagIndex2);
  }
}

}  // namespace JourneyShapeHistory
