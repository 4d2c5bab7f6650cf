// The handler's frame: final markers over inputs 0 to 9, input 10 without effect, no window marker
// out, a checkpoint restored into a fresh operator that continues like the original, and
// checkpoint and restore waiting for a record in hand on another thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "operators/shape/shape-builder/tests/HandlerTestSupport.h"

namespace shapeConstructor::testing {
namespace {

int finalMarkers(const HandlerRig& rig) {
  return static_cast<int>(std::count_if(rig.events().begin(), rig.events().end(),
                                        [](const std::string& e) { return e[0] == 'F'; }));
}

TEST(HandlerFrame, OneFinalMarkerPerOutputAtTheTenthDistinctInput) {
  struct Case {
    const char* name;
    std::vector<FLQ::uint32> order;  // the tenth distinct input of 0 to 9 is the last entry
  };
  const std::vector<Case> cases = {
      {"ascending", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"descending", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0}},
      {"input 10 first", {10, 3, 1, 4, 0, 5, 9, 2, 6, 8, 7}},
      {"input 10 repeated amid repeats", {7, 10, 7, 2, 10, 2, 0, 1, 3, 4, 5, 6, 8, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HandlerRig rig;
    for (std::size_t i = 0; i + 1 < c.order.size(); ++i) {
      rig.push(FLQ::Punctuation::FinalMarker, c.order[i]);
      ASSERT_EQ(finalMarkers(rig), 0) << "after input " << c.order[i];
    }
    rig.push(FLQ::Punctuation::FinalMarker, c.order.back());
    EXPECT_EQ(rig.trace(), "F0 F1 F2 F3 F4 F5 F6 F7 F8");
    // Input 10 last, and every input again: nothing more, ever.
    for (FLQ::uint32 p = 0; p <= kOutsideIn; ++p) rig.push(FLQ::Punctuation::FinalMarker, p);
    rig.push(FLQ::Punctuation::FinalMarker, kOutsideIn);
    EXPECT_EQ(finalMarkers(rig), 9);
  }
}

// Window markers on every input, records on input 10: no window marker leaves, nothing else does
// either until the seventh load ends.
TEST(HandlerFrame, NoWindowMarkerOutAndInput10IsInert) {
  ClockFixture clock;
  HandlerRig rig;
  rig.push(dateTrigger("2026-12-14"), kOutsideIn);
  rig.push(smallNetwork().journey(0, "J1"), kOutsideIn);
  for (FLQ::uint32 p : {7u, 8u, 9u, 10u}) rig.push(FLQ::Punctuation::WindowMarker, p);
  EXPECT_EQ(rig.trace(), "");
  rig.load(smallNetwork());
  rig.endLoads({0, 1, 2, 3, 4, 5, 6});
  for (const std::string& e : rig.events()) EXPECT_NE(e[0], 'W') << e;
  EXPECT_FALSE(rig.events().empty());
}

// One step of a scenario: something pushed into the operator, or the clock moved.
using Step = std::function<void(HandlerRig&, FLQ::ManualClock&)>;

Step journeyOf(std::size_t pattern, const std::string& ref, const std::string& date) {
  return [=](HandlerRig& r, FLQ::ManualClock&) {
    r.push(smallNetwork().journey(pattern, ref, date), kJourneyIn);
  };
}

// Buffered journeys, the completion, a request in flight with a journey waiting, a day change,
// reuse on both sides of it, and the answer: every piece of state has a part in what follows.
std::vector<Step> scenario() {
  const Network& net = smallNetwork();
  std::vector<Step> s;
  s.push_back([&net](HandlerRig& r, FLQ::ManualClock&) {
    HandlerRig::LoadOptions o;
    o.ended = {0, 1, 2, 3, 4};
    o.withoutShapes = {"JP3"};
    r.load(net, o);
  });
  s.push_back(journeyOf(0, "A1", "2026-12-14"));  // buffered
  s.push_back(journeyOf(2, "C1", "2026-12-14"));  // buffered, JP3 has no shape: a request
  s.push_back([](HandlerRig& r, FLQ::ManualClock& c) {
    c.advanceSeconds(5);
    r.endLoads({5, 6});  // completion
  });
  s.push_back(journeyOf(2, "C2", "2026-12-14"));  // waits for C1's answer
  s.push_back([](HandlerRig& r, FLQ::ManualClock& c) {
    c.advanceSeconds(3600);
    r.push(dateTrigger("2026-12-15"), kDateIn);  // C2 asks again
  });
  s.push_back(journeyOf(1, "B1", "2026-12-15"));  // first publication of JP2: the new map
  s.push_back(journeyOf(0, "A2", "2026-12-15"));  // JP1 published before the day change
  s.push_back(journeyOf(2, "C3", "2026-12-15"));  // waits
  s.push_back([](HandlerRig& r, FLQ::ManualClock& c) {
    c.advanceSeconds(7);
    r.push(answer("C1", "2026-12-14", "JP3", 700, 2), kAnswerIn);  // late: still published
  });
  s.push_back(journeyOf(2, "C4", "2026-12-15"));  // reuses the created shape: republished
  s.push_back(journeyOf(2, "C5", "2026-12-15"));
  s.push_back([](HandlerRig& r, FLQ::ManualClock&) {
    r.push(dateTrigger("2026-12-16"), kDateIn);  // C3 asks again; C2 asked at the last: given up
  });
  return s;
}

std::string checkpointOf(HandlerRig& rig) {
  std::string state;
  FLQ::ByteWriter w(state);
  rig.op().getCheckpoint(w);
  return state;
}

TEST(HandlerFrame, RestoredCheckpointContinuesLikeTheUninterruptedRun) {
  const std::vector<Step> steps = scenario();
  std::vector<std::vector<std::string>> reference;  // emissions of each step, uninterrupted
  {
    ClockFixture clock;
    HandlerRig rig;
    for (const Step& step : steps) {
      rig.clear();
      step(rig, clock.clock());
      reference.push_back(rig.events());
    }
  }
  // Cut with journeys buffered, with a request in flight and a journey waiting, after the day
  // change with both published-shape maps filled, and with a second journey waiting.
  for (std::size_t cut : {3u, 5u, 7u, 9u}) {
    SCOPED_TRACE("cut before step " + std::to_string(cut));
    ClockFixture clock;
    std::string state;
    {
      HandlerRig before;
      for (std::size_t i = 0; i < cut; ++i) steps[i](before, clock.clock());
      state = checkpointOf(before);
    }
    HandlerRig after;
    FLQ::ByteReader r(state);
    after.op().restoreCheckpoint(r);
    for (std::size_t i = cut; i < steps.size(); ++i) {
      after.clear();
      steps[i](after, clock.clock());
      std::vector<std::string> got = after.events(), want = reference[i];
      if (i == 3) {
        // The initial publication visits patterns in the map's order, which a restore may change.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
      }
      EXPECT_EQ(got, want) << "step " << i;
    }
  }
}

// The 21 state variables as a checkpoint holds them, in declaration order.
struct State {
  rec::SpatialCache cache;
  rec::StopPair stopLinkKey;
  FLQ::blist<FLQ::boolean, 7> puncts;
  FLQ::boolean metaDone = false;
  FLQ::list<rec::DatedVehicleJourney> pttCache;
  rec::LogicalJourneyShape logicShape;
  rec::JourneyShape physicalShape;
  FLQ::list<rec::StopOnShape> stopList;
  FLQ::list<rec::MileStoneOffset> mileStoneOffsets;
  FLQ::list<rec::StopSeqOffset> dbStopList;
  FLQ::list<rec::StopLinkSeq> dbStopLinks;
  FLQ::map<rec::DatedJourneyKey, rec::PhysicalShapeParts> pendingList;
  rec::DatedJourneyKey pendingListKey;
  FLQ::map<FLQ::ustring, FLQ::list<rec::DatedJourneyKey>> pendingJourneyPatternList;
  FLQ::uint64 shapeVersionTime = 99;
  FLQ::map<FLQ::ustring, FLQ::int64> newJourneyShape4JourneyPattern;
  FLQ::map<FLQ::ustring, FLQ::int64> oldJourneyShape4JourneyPattern;
  FLQ::map<FLQ::ustring, FLQ::int64> historyNotifyMap;
  FLQ::int32 index = 0;
  FLQ::boolean initHistoryData = true;
  FLQ::list<rec::DatedJourneyKey> askedAgain;

  template <class F>
  void each(F&& f) {
    f(cache), f(stopLinkKey), f(puncts), f(metaDone), f(pttCache), f(logicShape);
    f(physicalShape), f(stopList), f(mileStoneOffsets), f(dbStopList), f(dbStopLinks);
    f(pendingList), f(pendingListKey), f(pendingJourneyPatternList), f(shapeVersionTime);
    f(newJourneyShape4JourneyPattern), f(oldJourneyShape4JourneyPattern), f(historyNotifyMap);
    f(index), f(initHistoryData), f(askedAgain);
  }
  static State of(const std::string& checkpoint) {
    State s;
    FLQ::ByteReader r(checkpoint);
    s.each([&r](auto& v) { FLQ::ValueTypeOf<std::decay_t<decltype(v)>>::instance().read(r, &v); });
    EXPECT_TRUE(r.atEnd());
    return s;
  }
  bool operator==(const State& o) const {
    State a = *this, b = o;
    bool same = true;
    std::vector<const void*> left;
    a.each([&left](auto& v) { left.push_back(&v); });
    std::size_t i = 0;
    b.each([&](auto& v) {
      same = same && *static_cast<const std::decay_t<decltype(v)>*>(left[i++]) == v;
    });
    return same;
  }
};

// A fresh operator's checkpoint is defined: version time 0, seven clear flags, empty collections.
TEST(HandlerFrame, EarlyCheckpointIsDefined) {
  HandlerRig rig;
  const State s = State::of(checkpointOf(rig));
  EXPECT_EQ(s.shapeVersionTime, 0u);
  EXPECT_EQ(s.puncts,
            (FLQ::blist<FLQ::boolean, 7>{false, false, false, false, false, false, false}));
  EXPECT_FALSE(s.metaDone);
  EXPECT_FALSE(s.initHistoryData);
  EXPECT_TRUE(s.cache.journeyPatternShape.empty());
}

// Every state variable survives checkpoint and restore: with journeys buffered, and later with a
// request in flight, a journey waiting, and both published-shape maps filled.
TEST(HandlerFrame, CheckpointRoundTripsEveryStateVariable) {
  ClockFixture clock;
  HandlerRig a;
  const std::vector<Step> steps = scenario();
  std::size_t done = 0;
  for (std::size_t until : {3u, 9u}) {
    for (; done < until; ++done) steps[done](a, clock.clock());
    const std::string taken = checkpointOf(a);
    const State before = State::of(taken);
    HandlerRig b;
    FLQ::ByteReader r(taken);
    b.op().restoreCheckpoint(r);
    EXPECT_TRUE(State::of(checkpointOf(b)) == before) << "after step " << until;
    if (until == 3) {
      EXPECT_EQ(before.pttCache.size(), 2u);
      EXPECT_EQ(before.puncts,
                (FLQ::blist<FLQ::boolean, 7>{true, true, true, true, true, false, false}));
    } else {
      EXPECT_EQ(before.pendingJourneyPatternList.size(), 1u);
      // C1 (its answer late), C2 (asked again at the day change), C3 (waiting).
      EXPECT_EQ(before.pendingList.size(), 3u);
      EXPECT_EQ(before.askedAgain, (FLQ::list<rec::DatedJourneyKey>{key("C2", "2026-12-14"),
                                                                    key("C1", "2026-12-14")}));
      EXPECT_FALSE(before.newJourneyShape4JourneyPattern.empty());
      EXPECT_FALSE(before.oldJourneyShape4JourneyPattern.empty());
      EXPECT_NE(before.shapeVersionTime, 0u);
    }
  }
}

// Holds the first record submitted to it until released: the handler that submitted it is then in
// the middle of its handling.
class Gate : public FLQ::StreamReceiver {
 public:
  void receive(const FLQ::Tuple&) override {
    if (held_.exchange(true)) return;
    reached.set_value();
    release_.get_future().wait();
  }
  void receive(FLQ::Punctuation) override {}
  void release() { release_.set_value(); }
  std::promise<void> reached;

 private:
  std::atomic<bool> held_{false};
  std::promise<void> release_;
};

// With inputs on several threads, a checkpoint or a restore asked for while a record is in hand
// waits for the end of its handling: it neither sees nor leaves a state half handled. The end of
// the last load publishes the shapes of the three patterns one after the other; its first
// submission is held while the checkpoint (or the restore of a state before any load) is asked for
// on another thread.
TEST(HandlerFrame, CheckpointAndRestoreWaitForTheRecordInHand) {
  using namespace std::chrono_literals;
  std::string before_loads;
  {
    HandlerRig rig;
    before_loads = checkpointOf(rig);
  }
  for (const bool restore : {false, true}) {
    SCOPED_TRACE(restore ? "restore" : "checkpoint");
    ClockFixture clock;
    HandlerRig rig(handlerConstants(), true, /*multiThreadedOnInputs=*/true);
    Gate gate;
    rig.harness().op().connectOutput(kStops, gate);
    rig.load(smallNetwork(), {.ended = {0, 1, 2, 3, 4, 5}});
    std::thread handling([&] { rig.endLoads({6}); });
    const bool held = gate.reached.get_future().wait_for(30s) == std::future_status::ready;

    std::string during;
    std::atomic<bool> done{false};
    std::thread entry([&] {
      if (restore) {
        FLQ::ByteReader r(before_loads);
        rig.op().restoreCheckpoint(r);
      } else {
        FLQ::ByteWriter w(during);
        rig.op().getCheckpoint(w);
      }
      done = true;
    });
    // Time enough for an entry point that does not wait to finish; one that waits cannot.
    for (int i = 0; i < 50 && !done; ++i) std::this_thread::sleep_for(10ms);
    const bool finished_while_held = done;
    gate.release();
    handling.join();
    entry.join();

    ASSERT_TRUE(held);
    EXPECT_FALSE(finished_while_held);
    if (restore) {
      EXPECT_TRUE(checkpointOf(rig) == before_loads) << "the handling went on after the restore";
    } else {
      EXPECT_TRUE(during == checkpointOf(rig)) << "the checkpoint saw the handling half done";
    }
  }
}

}  // namespace
}  // namespace shapeConstructor::testing
