// Inputs 7 to 9 of the handler: journeys, answers to shape requests and the day change, as one
// table of scenarios over a generated network of three patterns (JP1, JP2, JP3; one shape each, id
// 1 within its pattern, refs 1, 2, 3; five stops and twelve vertices each). Every scenario starts
// after the load completion and its initial publication, at clock T0; T1 is ten seconds later.
#include <gtest/gtest.h>

#include <functional>

#include "operators/shape/shape-builder/tests/HandlerTestSupport.h"
#include "operators/shape/shape-persistence/RefreshCounter.h"

namespace shapeConstructor::testing {
namespace {

constexpr FLQ::int64 kT0 = 1797200000;
constexpr const char* kDay1 = "2026-12-14";
constexpr const char* kDay2 = "2026-12-15";

using Step = std::function<void(HandlerRig&, FLQ::ManualClock&)>;

Step J(std::size_t pattern, const std::string& ref, const std::string& date = kDay1) {
  return [=](HandlerRig& r, FLQ::ManualClock&) {
    r.push(smallNetwork().journey(pattern, ref, date), kJourneyIn);
  };
}

// A journey of JP1 calling at its first three stops only.
Step shortJ(const std::string& ref) {
  return [=](HandlerRig& r, FLQ::ManualClock&) {
    rec::DatedVehicleJourney j = smallNetwork().journey(0, ref);
    j.datedCall.resize(3);
    r.push(j, kJourneyIn);
  };
}

Step A(const std::string& journey, const std::string& pattern, FLQ::int64 ref, FLQ::int64 id,
       const std::string& date = kDay1) {
  return [=](HandlerRig& r, FLQ::ManualClock&) {
    r.push(answer(journey, date, pattern, ref, id), kAnswerIn);
  };
}

Step D(const std::string& date) {
  return [=](HandlerRig& r, FLQ::ManualClock&) { r.push(dateTrigger(date), kDateIn); };
}

Step tick() {
  return [](HandlerRig&, FLQ::ManualClock& c) { c.advanceSeconds(10); };
}

// "T0" and "T1" in an expected trace stand for the clock's seconds.
std::string expand(std::string text) {
  for (auto [mark, value] : {std::pair{"T0", kT0}, std::pair{"T1", kT0 + 10}}) {
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) {
      text.replace(at, 2, std::to_string(value));
    }
  }
  return text;
}

struct Case {
  const char* name;
  HandlerRig::LoadOptions load;
  std::vector<Step> steps;
  const char* expected;
  const char* logged = nullptr;  // a fragment some log or trace record holds
  const char* metric = nullptr;  // and a metric with its value
  FLQ::int64 metricValue = 0;
};

HandlerRig::LoadOptions noShapeFor(const std::string& pattern) {
  HandlerRig::LoadOptions o;
  o.withoutShapes = {pattern};
  return o;
}

void run(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockFixture clock(kT0);
    HandlerRig rig;
    rig.load(smallNetwork(), c.load);
    rig.clear();
    for (const Step& step : c.steps) step(rig, clock.clock());
    EXPECT_EQ(rig.trace(), expand(c.expected));
    if (c.logged != nullptr) {
      EXPECT_TRUE(rig.harness().logged(c.logged)) << c.logged;
    }
    if (c.metric != nullptr) {
      EXPECT_EQ(rig.harness().metric(c.metric), c.metricValue) << c.metric;
    }
  }
}

TEST(HandlerJourneys, JourneysAnswersAndTheDayChange) {
  HandlerRig::LoadOptions shorter_first;
  shorter_first.shorterShapeFirst = true;
  run({
      {"two journeys of a pattern without shape: one request; the answer releases the second, "
       "then publishes the first one's parts",
       noShapeFor("JP3"),
       {J(2, "C1"), J(2, "C2"), tick(), A("C1", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) InPattern(C2,2026-12-14,2) Stops(2,JP3,T1,5) Miles(2,JP3,T1) "
       "Shape(2,JP3,T1,12)"},
      {"an answer for a pattern the cache lacks creates it; the created shape is published again "
       "at its next reuse, with the pattern's history query, once",
       noShapeFor("JP3"),
       {J(2, "C1"), A("C1", "JP3", 700, 2), tick(), J(2, "C3"), J(2, "C4")},
       "Request(C1,2026-12-14,5,4) Stops(2,JP3,T0,5) Miles(2,JP3,T0) Shape(2,JP3,T0,12) "
       "Stops(2,JP3,T1,5) Miles(2,JP3,T1) Shape(2,JP3,T1,12) Query(2,4,2) "
       "InPattern(C3,2026-12-14,2) InPattern(C4,2026-12-14,2)"},
      {"reuse of the shape published today: history asked once, nothing published",
       {},
       {J(0, "A1"), J(0, "A2"), J(1, "B1")},
       "Query(1,4,2) InPattern(A1,2026-12-14,1) InPattern(A2,2026-12-14,1) Query(1,4,2) "
       "InPattern(B1,2026-12-14,1)",
       "Found the journey shape 1 for the dated vehicle journey A2"},
      {"reuse of the shape published before the day change: not published; history asked again",
       {},
       {J(0, "A1"), D(kDay2), J(0, "A2", kDay2), J(0, "A3", kDay2)},
       "Query(1,4,2) InPattern(A1,2026-12-14,1) Date(2026-12-15) Query(1,4,2) "
       "InPattern(A2,2026-12-15,1) InPattern(A3,2026-12-15,1)"},
      {"reuse of another shape of the pattern: moved to the front and published; the pattern's "
       "history is not asked twice that day",
       shorter_first,
       {J(0, "A1"), tick(), shortJ("A2"), J(0, "A3")},
       "Stops(1,JP1,T0,5) Miles(1,JP1,T0) Shape(1,JP1,T0,12) Query(1,4,2) "
       "InPattern(A1,2026-12-14,1) Stops(9,JP1,T1,3) Miles(9,JP1,T1) Shape(9,JP1,T1,7) "
       "InPattern(A2,2026-12-14,9) Stops(1,JP1,T1,5) Miles(1,JP1,T1) Shape(1,JP1,T1,12) "
       "InPattern(A3,2026-12-14,1)"},
      {"a day change between request and answer: the answer still publishes",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), tick(), A("C1", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) Date(2026-12-15) Stops(2,JP3,T1,5) Miles(2,JP3,T1) "
       "Shape(2,JP3,T1,12)"},
      {"a journey that cannot be resolved is dropped",
       {},
       {[](HandlerRig& r, FLQ::ManualClock&) {
         rec::DatedVehicleJourney j = smallNetwork().journey(1, "X1");
         j.datedCall.at(2).stopRef = "nowhere";
         r.push(j, kJourneyIn);
       }},
       "",
       "BQRZW0103E"},
  });
}

TEST(HandlerJourneys, LostAnswerIsAskedAgainAtTheDayChange) {
  run({
      {"the first waiting journey asks again before the date goes on; a late answer still "
       "publishes",
       noShapeFor("JP3"),
       {J(2, "C1"), J(2, "C2"), J(2, "C3"), D(kDay2), A("C2", "JP3", 700, 2), tick(),
        A("C1", "JP3", 701, 3)},
       "Request(C1,2026-12-14,5,4) Request(C2,2026-12-14,5,4) Date(2026-12-15) "
       "InPattern(C3,2026-12-14,2) Stops(2,JP3,T0,5) Miles(2,JP3,T0) Shape(2,JP3,T0,12) "
       "Stops(3,JP3,T1,5) Miles(3,JP3,T1) Shape(3,JP3,T1,12)",
       "asked again for journey 'C2' of 2026-12-14",
       "nReRequestedShapes",
       1},
      {"nobody waiting: the pattern leaves the list and the new day's first journey asks",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), J(2, "C2", kDay2)},
       "Request(C1,2026-12-14,5,4) Date(2026-12-15) Request(C2,2026-12-15,5,4)",
       "no journey waits, the next one asks again",
       "nReRequestedShapes",
       0},
  });
}

TEST(HandlerJourneys, ReleasedJourneysAreForgotten) {
  run({
      {"an answer for a journey already released publishes nothing",
       noShapeFor("JP3"),
       {J(2, "C1"), J(2, "C2"), A("C1", "JP3", 700, 2), A("C2", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) InPattern(C2,2026-12-14,2) Stops(2,JP3,T0,5) "
       "Miles(2,JP3,T0) Shape(2,JP3,T0,12)"},
  });
}

TEST(HandlerJourneys, PublicationIsAllOrNone) {
  HandlerRig::LoadOptions no_points = noShapeFor("JP3");
  no_points.withoutPointsOf = "JP3";
  run({
      {"a physical shape that cannot be built: no stops, no milestones either",
       no_points,
       {J(2, "C1"), J(2, "C2"), A("C1", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) InPattern(C2,2026-12-14,2)",
       "BQRZW0040E",
       "nUnpublishedShapes",
       1},
  });
}

// The handler against the refresh counter of the shape persistence: a synchronous stand-in for the
// database executors turns each request and each assignment into a StatusFlag (and a request into
// its answer, unless lost); the date goes to the counter's input 0, the day's load report to input
// 1 after the day's journeys.
class RefreshLoop {
 public:
  RefreshLoop() {
    std::map<std::string, std::string> c = {{"startTotalDVJ", "0"},
                                            {"startBadDVJ", "0"},
                                            {"startPttOnlyDVJ", "0"},
                                            {"startPttShapeDVJ", "0"},
                                            {"startReceivedPTTReport", "false"},
                                            {"datePort", "0"},
                                            {"reportReceivedValue", "true"},
                                            {"initialTotalDVJ", "0"},
                                            {"initialBadDVJ", "0"},
                                            {"initialPttOnlyDVJ", "0"},
                                            {"initialPttShapeDVJ", "0"},
                                            {"initialReceivedPTTReport", "false"},
                                            {"failureLogSource", "shapeDBExecutor"},
                                            {"failureMessageKey", "BQRZW0102E"}};
    for (const std::string p : {"report", "pttOnly", "pttShape"}) {
      c[p + "Threshold"] = "0";
      c[p + "LogSource"] = "by-" + p;
      c[p + "MessageKey"] = "BQRZW0100I";
      c[p + "CompletionPort"] = "1";
    }
    counter_ = FLQ::testing::OperatorHarness::of<shapeDBExecutor::handler>(
        {.name = "shapeConstructor::shapeDBExecutor::handler",
         .constants = c,
         .inputs = 4,
         .outputs = 2});
    rig_.load(smallNetwork(), noShapeFor("JP3"));
    forwarded_ = rig_.events().size();
  }

  // Runs `step`, then hands everything the handler emitted to the stand-ins, answers included.
  void run(const Step& step, FLQ::ManualClock& clock) {
    step(rig_, clock);
    while (forwarded_ < rig_.events().size()) {
      const std::string e = rig_.events()[forwarded_++];
      rec::StatusFlag ok;
      ok.status = true;
      if (e.rfind("InPattern(", 0) == 0) counter_->push(ok, 2);
      if (e.rfind("Date(", 0) == 0) counter_->push(dateTrigger(e.substr(5, 10)), 0);
      if (e.rfind("Request(", 0) == 0) {
        counter_->push(ok, 3);
        const std::string journey = e.substr(8, e.find(',') - 8);
        const std::string date = e.substr(e.find(',') + 1, 10);
        if (journey != lost_)
          rig_.push(answer(journey, date, "JP3", 700 + next_, 2 + next_), kAnswerIn);
        ++next_;
      }
    }
  }
  void report(const std::string& date, FLQ::uint64 journeys) {
    rec::PTTMonitorReport r;
    r.date = date;
    r.vjCount = journeys;
    counter_->push(r, 1);
  }
  void lose(const std::string& journey) { lost_ = journey; }
  std::string completions() const {
    std::string out;
    for (const auto& d : counter_->tuples<rec::DateTrigger>(1)) out += d.date.toUTF8() + " ";
    return out;
  }
  FLQ::testing::OperatorHarness& counter() { return *counter_; }

 private:
  HandlerRig rig_;
  std::unique_ptr<FLQ::testing::OperatorHarness> counter_;
  std::size_t forwarded_ = 0;
  std::string lost_;
  int next_ = 0;
};

// Day 1 loses the answer to C1 while C2 waits for it; the day change asks again for C2 before the
// date reaches the counter, so day 1 completes with its own three journeys, and day 2 completes
// once with its own two.
TEST(HandlerJourneys, DayWithLostAnswerAndNormalDayEachCompleteOnce) {
  ClockFixture clock(kT0);
  RefreshLoop loop;
  loop.lose("C1");
  loop.run(D(kDay1), clock.clock());
  for (const Step& s : {J(2, "C1"), J(2, "C2"), J(0, "A1")}) loop.run(s, clock.clock());
  loop.report(kDay1, 3);
  EXPECT_EQ(loop.completions(), "");
  loop.run(D(kDay2), clock.clock());
  EXPECT_EQ(loop.completions(), "2026-12-14 ");
  for (const Step& s : {J(2, "C3", kDay2), J(0, "A2", kDay2)}) loop.run(s, clock.clock());
  loop.report(kDay2, 2);
  EXPECT_EQ(loop.completions(), "2026-12-14 2026-12-15 ");
  EXPECT_FALSE(loop.counter().logged("BQRZW0102E"));
}

}  // namespace
}  // namespace shapeConstructor::testing
