// JourneyShapeHistory::adpater on its deployed constants (adapter-constants.yaml), with single
// constants changed where a case needs it, and a manual clock for the version stamps.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "operators/history/adapter/HistoryAdapter.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace JourneyShapeHistory {
namespace {

using FLQ::testing::OperatorHarness;
using Constants = std::map<std::string, std::string>;

// Query notices leave on output 0 and history records on output 1 under the deployed port
// settings, which the helpers below read back.
constexpr FLQ::uint32 kQueryOut = 0, kHistoryOut = 1;

// Reads every key of the deployed constants file as a string, so each constant reaches the harness
// as text that the adapter parses itself.
Constants deployed() {
  Constants c;
  for (const auto& kv : YAML::LoadFile(LUMO_ADAPTER_CONSTANTS)) {
    c[kv.first.as<std::string>()] = kv.second.as<std::string>();
  }
  return c;
}

lumo::JourneyTimes journey(FLQ::int64 shape, const std::string& pattern,
                           std::vector<FLQ::int32> times) {
  lumo::JourneyTimes j;
  j.journeyShapeInJourneyPattern_ID = shape;
  j.journeyPatternRef = pattern;
  j.time.assign(times.begin(), times.end());
  return j;
}
lumo::HistoryQueryNotification queryNotice(FLQ::int64 shape, FLQ::int64 notify_id = 99) {
  lumo::HistoryQueryNotification n;
  n.journeyShapeInJourneyPattern_ID = shape;
  n.sampleInterval = 4;
  n.notifyID = notify_id;
  return n;
}
lumo::HistorySubmitNotification submitNotice(FLQ::int64 shape, const std::string& pattern) {
  lumo::HistorySubmitNotification n;
  n.journeyShapeInJourneyPattern_ID = shape;
  n.journeyPatternRef = pattern;
  n.notifyTime = FLQ::timestamp(5, 250, 0);  // never read
  return n;
}
lumo::ShapeUpdateId updateId(FLQ::int64 shape, FLQ::int64 id) {
  lumo::ShapeUpdateId u;
  u.journeyShapeInJourneyPattern_ID = shape;
  u.lastUpateID = id;
  return u;
}

class HistoryAdapterTest : public ::testing::Test {
 protected:
  // The manual clock feeds getTimestamp, so nextVersionTime starts at 1000 seconds and moves only
  // when a test advances or steps it back.
  HistoryAdapterTest() { FLQ::setClock(&clock_); }
  ~HistoryAdapterTest() override { FLQ::setClock(nullptr); }

  // The adapter with the deployed constants overridden by `changes`.
  std::unique_ptr<OperatorHarness> make(const Constants& changes = {}) {
    Constants c = deployed();
    // A change replaces the deployed value of its key, or adds the key.
    for (const auto& [k, v] : changes) c[k] = v;
    return OperatorHarness::of<HistoryAdapter>(
        {.name = "JourneyShapeHistory::adpater", .constants = c, .inputs = 6, .outputs = 2});
  }
  // An adapter in its ready phase (both initial loads ended, nothing loaded).
  std::unique_ptr<OperatorHarness> ready(const Constants& changes = {}) {
    auto h = make(changes);
    // Markers on inputs 0 and 1 end both initial loads and set initialized; no notice is held, so
    // nothing is replayed.
    h->push(FLQ::Punctuation::WindowMarker, 0);
    h->push(FLQ::Punctuation::WindowMarker, 1);
    h->clearOutput();
    return h;
  }

  // History output as "shape/pattern@stamp:[times]" records.
  static std::vector<std::string> sent(const OperatorHarness& h) {
    std::vector<std::string> out;
    for (const auto& r : h.tuples<lumo::VersionedJourneyHistory>(kHistoryOut)) {
      // Every history record carries the category from getCategory, expected here to be 1.
      EXPECT_EQ(r.category, 1);
      std::string s = std::to_string(r.journeyShapeInJourneyPattern_ID) + "/" +
                      r.journeyPatternRef.toUTF8() + "@" + std::to_string(r.shapeVersionTime) + ":";
      // Times of one slot join with commas, e.g. the slot {0,4} reads "0,4".
      for (std::size_t i = 0; i < r.time.size(); ++i)
        s += (i ? "," : "") + std::to_string(r.time[i]);
      out.push_back(s);
    }
    return out;
  }
  static std::vector<FLQ::int64> notifyIds(const OperatorHarness& h) {
    std::vector<FLQ::int64> out;
    for (const auto& q : h.tuples<lumo::HistoryQueryNotification>(kQueryOut)) {
      EXPECT_EQ(q.sampleInterval, 4);
      out.push_back(q.notifyID);
    }
    return out;
  }
  static std::size_t logCount(const OperatorHarness& h, const std::string& key) {
    std::size_t n = 0;
    // Counts records whose text holds the key, at most one per record.
    for (const FLQ::LogRecord& r : h.logRecords()) n += r.text.find(key) != std::string::npos;
    return n;
  }

  FLQ::ManualClock clock_{FLQ::timestamp(1000, 0)};
};

TEST_F(HistoryAdapterTest, FullRingOverwritesInSlotOrderAndSendsSlotsUnderOneStamp) {
  auto h = ready({{"capacityText", "3"}});
  // Capacity 3: journeys 1 to 3 fill slots 0 to 2, then journeys 4 and 5 overwrite slots 0 and 1,
  // each logging 0105I.
  for (int j = 1; j <= 5; ++j) h->push(journey(7, "P", {0, j}), 1);
  EXPECT_EQ(logCount(*h, "BQRZW0105I"), 2u);
  h->push(submitNotice(7, "P"), 3);
  // The send goes in slot order, all three under the first stamp max(1000, 0 + 1) = 1000.
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"7/P@1000:0,4", "7/P@1000:0,5", "7/P@1000:0,3"}));
}

TEST_F(HistoryAdapterTest, QueryLeavesWithTheShapesUpdateIdOrTheDefault) {
  auto h = ready();
  h->push(updateId(7, 41), 4);
  h->push(queryNotice(7, 3), 2);
  h->push(queryNotice(8, 3), 2);
  // Shape 7 takes its notified update id 41; shape 8 has none and leaves with the default -1; the
  // notices' own notify id 3 is never passed on.
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{41, -1}));
}

TEST_F(HistoryAdapterTest, NoticesHeldWhileLoadingReplaySubmitsFirstAtTheSecondLoadEnd) {
  auto h = make();
  h->push(journey(7, "P", {0, 1}), 1);
  h->push(updateId(7, 12), 0);
  h->push(queryNotice(7), 2);
  h->push(submitNotice(7, "P"), 3);
  h->push(submitNotice(7, "Q"), 3);
  // Only the history load has ended, so both submits and the query stay held.
  h->push(FLQ::Punctuation::WindowMarker, 1);
  EXPECT_TRUE(sent(*h).empty());
  EXPECT_TRUE(notifyIds(*h).empty());
  h->push(FLQ::Punctuation::WindowMarker, 0);
  // Replay: submits first, in arrival order, each a full send of shape 7's ring under a new stamp
  // (1000, then 1001), then the query with the initial id 12; the submits already sent the loaded
  // ring, so the query sends none.
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"7/P@1000:0,1", "7/Q@1001:0,1"}));
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{12}));
  EXPECT_EQ(logCount(*h, "BQRZW0051I"), 1u);
  EXPECT_EQ(logCount(*h, "BQRZW0052I"), 1u);
  // Ready now: an initial update id is ignored, a notified one recorded; a second marker is idle.
  h->push(updateId(7, 50), 0);
  // Already initialized: the initial id 50 was dropped, and this marker finds its load flag set,
  // so it logs nothing.
  h->push(FLQ::Punctuation::WindowMarker, 0);
  h->push(queryNotice(7), 2);
  h->push(updateId(7, 60), 4);
  h->push(queryNotice(7), 2);
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{12, 12, 60}));
  EXPECT_EQ(logCount(*h, "BQRZW0051I"), 1u);
}

// The shape builder may ask by query notices only: the query then asks for journeys after the
// loaded ones, so the loaded ring must go with the shape's first query, once.
TEST_F(HistoryAdapterTest, LoadedRingsGoWithTheFirstQueryOfTheirShape) {
  auto h = make();
  h->push(journey(7, "P", {0, 1}), 1);
  h->push(journey(7, "P", {0, 2}), 1);
  h->push(journey(8, "Q", {0, 3}), 1);
  h->push(journey(9, "R", {0, 4}), 1);
  h->push(updateId(7, 12), 0);
  h->push(queryNotice(7), 2);  // held while loading
  h->push(submitNotice(9, "R"), 3);
  h->push(FLQ::Punctuation::WindowMarker, 0);
  h->push(FLQ::Punctuation::WindowMarker, 1);
  // Replay sends 9's ring for its submit at 1000; the held query of 7 then first sends 7's loaded
  // ring at 1001 as a submit of pattern P.
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"9/R@1000:0,4", "7/P@1001:0,1", "7/P@1001:0,2"}));
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{12}));
  h->clearOutput();
  h->push(queryNotice(7), 2);  // sent already: only the query
  h->push(queryNotice(9), 2);  // sent by its submit notice
  EXPECT_TRUE(sent(*h).empty());
  h->push(queryNotice(8), 2);
  // Shape 8's loaded ring was still unsent, so its first query sends it at 1002; the ids are 12
  // for 7 and the default -1 for both 9 and 8.
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"8/Q@1002:0,3"}));
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{12, -1, -1}));
  h->clearOutput();
  h->push(journey(7, "P", {0, 5}), 5);  // the answer: a delta under the stamp of the loaded ring
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"7/P@1001:0,5"}));
}

TEST_F(HistoryAdapterTest, VersionStampsStrictlyIncrease) {
  auto h = ready();
  h->push(journey(7, "P", {0, 1}), 1);
  h->push(submitNotice(7, "P"), 3);
  h->push(submitNotice(7, "P"), 3);  // the same second
  clock_.advanceSeconds(-10);        // a clock stepping back
  // Pattern P's last send was of shape 7, so shape 8 gets a full send stamped max(990, 1001 + 1) =
  // 1002.
  h->push(journey(8, "P", {0, 2}), 5);
  clock_.advanceSeconds(100);
  // The clock now reads 1090, later than 1003, so the stamp follows the wall clock again.
  h->push(submitNotice(7, "P"), 3);
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"7/P@1000:0,1", "7/P@1001:0,1", "8/P@1002:0,2",
                                                "7/P@1090:0,1"}));
}

TEST_F(HistoryAdapterTest, NotifiedJourneyIsADeltaOnlyForThePatternsLastSentShape) {
  auto h = ready();
  h->push(journey(7, "P", {0, 1}), 1);
  h->push(submitNotice(7, "P"), 3);
  clock_.advanceSeconds(5);
  h->clearOutput();
  h->push(journey(7, "P", {0, 2}), 5);  // same shape as the last send: delta under its stamp
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"7/P@1000:0,2"}));
  EXPECT_EQ(logCount(*h, "BQRZW0059I"), 1u);
  h->clearOutput();
  h->push(journey(8, "P", {0, 9}), 5);  // another shape: its whole ring, new stamp
  h->push(journey(9, "R", {0, 3}), 5);  // never sent
  // The clock reads 1005: shape 8 takes 1005, and shape 9, sent in the same second, takes 1006.
  EXPECT_EQ(sent(*h), (std::vector<std::string>{"8/P@1005:0,9", "9/R@1006:0,3"}));
  EXPECT_EQ(logCount(*h, "BQRZW0058I"), 2u);
}

TEST_F(HistoryAdapterTest, WithoutQueryCacheRingsAndSwitchedShapesUpdateIdsAreForgotten) {
  auto h = ready({{"keepQueryCacheText1", "false"}});
  h->push(updateId(7, 30), 4);
  h->push(journey(7, "P", {0, 1}), 5);  // full send; the ring is dropped after it
  h->clearOutput();
  h->push(submitNotice(7, "P"), 3);
  // The ring was dropped, so the submit finds none: nothing is sent and nSubmitsWithoutRing counts
  // one.
  EXPECT_TRUE(sent(*h).empty());
  EXPECT_EQ(h->metric("nSubmitsWithoutRing"), 1);
  h->push(journey(8, "P", {0, 2}), 5);  // the pattern switches to shape 8: 7's update id goes
  h->push(queryNotice(7), 2);
  // Shape 7's id 30 was erased when P switched shapes, so its query leaves with the default -1.
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{-1}));

  auto kept = ready();  // with the cache kept the ring is still there
  // An unsent pattern's notified journey makes a full send; with the cache kept, the ring stays
  // and the submit resends its one slot.
  kept->push(journey(7, "P", {0, 1}), 5);
  kept->clearOutput();
  kept->push(submitNotice(7, "P"), 3);
  EXPECT_EQ(sent(*kept).size(), 1u);
}

TEST_F(HistoryAdapterTest, OnlyTheInitialInputsMarkersEndTheLoads) {
  auto h = make();
  h->push(submitNotice(7, "P"), 3);
  // Window markers on inputs 2 to 5 are ignored and end no load.
  for (FLQ::uint32 port = 2; port < 6; ++port) h->push(FLQ::Punctuation::WindowMarker, port);
  // The journey arrives while the submit is held, so the replay finds its ring.
  h->push(journey(7, "P", {0, 1}), 1);
  h->push(FLQ::Punctuation::WindowMarker, 1);
  EXPECT_TRUE(sent(*h).empty());
  h->push(FLQ::Punctuation::WindowMarker, 0);
  EXPECT_EQ(sent(*h).size(), 1u);
}

TEST_F(HistoryAdapterTest, LoadSwitchOffStartsReady) {
  // With the initial load switched off, the adapter starts ready and answers the query at once
  // with the default -1.
  auto h = make({{"initialLoadText", "false"}});
  h->push(queryNotice(7), 2);
  EXPECT_EQ(notifyIds(*h), (std::vector<FLQ::int64>{-1}));
}

TEST_F(HistoryAdapterTest, SettingsOutsideTheLogicsLimitsAreRefusedNamingTheConstant) {
  struct Case {
    const char* constant;
    const char* value;
  };
  // The cases cover a zero or unreadable capacity, switch texts that are not boolean, replace and
  // wrap indexes taken as not below the capacity, flag indexes other than 0 or 1, flag lists
  // without two flags, and rings whose count differs from their slots.
  const Case cases[] = {
      {"capacityText", "0"},
      {"capacityText", "many"},
      {"initialLoadText", "yes"},
      {"keepQueryCacheText2", ""},
      {"initialHistory.firstReplaceIndex", "30"},
      {"notifiedHistory.wrapReplaceIndex", "31"},
      {"updateIdLoadEnd.testFlagIndex", "2"},
      {"historyLoadEnd.bothLoadedFlagIndex2", "-1"},
      {"initialPuncts", "[false]"},
      {"initialPuncts", "[false,false,false]"},
      {"notifiedHistory.ringStart", "{count=1,time=[]}"},
      {"initialShapeHistory", "{7:{count=2,time=[[1]]}}"},
      {"initialReplaceIndex", "{7:30}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.constant) + "=" + c.value);
    try {
      make({{c.constant, c.value}});
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      // A refusal must name both the constant and the operator.
      EXPECT_NE(std::string(e.what()).find(c.constant), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("JourneyShapeHistory::adpater"), std::string::npos)
          << e.what();
    }
  }
  EXPECT_NO_THROW(make());
}

TEST_F(HistoryAdapterTest, RingsSurviveACheckpoint) {
  auto h = ready({{"capacityText", "2"}});
  // Capacity 2: journey 3 overwrites slot 0, and the replace index moves to 1.
  for (int j = 1; j <= 3; ++j) h->push(journey(7, "P", {0, j}), 1);
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  h->op().checkpointStateVariables(w);
  auto restored = make({{"capacityText", "2"}});
  FLQ::ByteReader r(bytes);
  // initialized and the load flags come back too, so the restored adapter answers without load
  // markers.
  restored->op().restoreStateVariables(r);
  restored->push(journey(7, "P", {0, 4}), 1);  // replace index 1 was restored
  restored->push(submitNotice(7, "P"), 3);
  // Slot 0 holds journey 3 and slot 1 journey 4, stamped 1000 because the clock has not moved.
  EXPECT_EQ(sent(*restored), (std::vector<std::string>{"7/P@1000:0,3", "7/P@1000:0,4"}));
}

}  // namespace
}  // namespace JourneyShapeHistory
