// Inputs 7 to 9 of the handler: journeys, answers to shape requests and the day change, as one
// table of scenarios over a generated network of three patterns (JP1, JP2, JP3; one shape each, id
// 1 within its pattern, refs 1, 2, 3; five stops and twelve vertices each). Every scenario starts
// after the load completion and its initial publication, at clock T0; T1 is ten seconds later.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>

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
      {"a day change between request and answer: the requester asks again; the answer still "
       "publishes",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), tick(), A("C1", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) Request(C1,2026-12-14,5,4) Date(2026-12-15) "
       "Stops(2,JP3,T1,5) Miles(2,JP3,T1) Shape(2,JP3,T1,12)"},
      {"a journey that cannot be resolved is refused",
       {},
       {[](HandlerRig& r, FLQ::ManualClock&) {
         rec::DatedVehicleJourney j = smallNetwork().journey(1, "X1");
         j.datedCall.at(2).stopRef = "nowhere";
         r.push(j, kJourneyIn);
       }},
       "Refused(X1,2026-12-14)",
       "BQRZW0103E",
       "nRefusedJourneys",
       1},
  });
}

TEST(HandlerJourneys, UnansweredJourneysAskAgainAtTheDayChange) {
  run({
      {"every waiting journey asks for itself before the date goes on, then the requester; the "
       "answers, all for the shape the database gave the first, publish it once and release no "
       "journey after the date",
       noShapeFor("JP3"),
       {J(2, "C1"), J(2, "C2"), J(2, "C3"), D(kDay2), A("C2", "JP3", 700, 2), tick(),
        A("C3", "JP3", 700, 2), A("C1", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) Request(C2,2026-12-14,5,4) Request(C3,2026-12-14,5,4) "
       "Request(C1,2026-12-14,5,4) Date(2026-12-15) Stops(2,JP3,T0,5) Miles(2,JP3,T0) "
       "Shape(2,JP3,T0,12)",
       "asked again for journey 'C3' of 2026-12-14",
       "nReRequestedShapes",
       3},
      {"nobody waiting: the requester asks again, and the new day's first journey asks for itself",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), J(2, "C2", kDay2)},
       "Request(C1,2026-12-14,5,4) Request(C1,2026-12-14,5,4) Date(2026-12-15) "
       "Request(C2,2026-12-15,5,4)",
       "no answer to the shape request of journey 'C1' of 2026-12-14 by the day change; asked "
       "again",
       "nReRequestedShapes",
       1},
      {"a journey answered after asking again is forgotten: the next day change asks nothing",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), A("C1", "JP3", 700, 2), D("2026-12-16")},
       "Request(C1,2026-12-14,5,4) Request(C1,2026-12-14,5,4) Date(2026-12-15) "
       "Stops(2,JP3,T0,5) Miles(2,JP3,T0) Shape(2,JP3,T0,12) Date(2026-12-16)",
       nullptr,
       "nReRequestedShapes",
       1},
      {"the new day's journeys wait behind their own request; a late answer of the old day "
       "releases them",
       noShapeFor("JP3"),
       {J(2, "C1"), D(kDay2), J(2, "C2", kDay2), J(2, "C3", kDay2), A("C1", "JP3", 700, 2),
        A("C2", "JP3", 700, 2)},
       "Request(C1,2026-12-14,5,4) Request(C1,2026-12-14,5,4) Date(2026-12-15) "
       "Request(C2,2026-12-15,5,4) InPattern(C3,2026-12-15,2) Stops(2,JP3,T0,5) Miles(2,JP3,T0) "
       "Shape(2,JP3,T0,12)"},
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

// A publication that sent nothing does not count as the pattern's: the start-up one and the one of
// the pattern's next journey fail for want of JP1's points; once they have come, the journey after
// publishes.
TEST(HandlerJourneys, UnsentPublicationIsTriedAgainAtTheNextJourney) {
  HandlerRig::LoadOptions no_points;
  no_points.withoutPointsOf = "JP1";
  const Step points = [](HandlerRig& r, FLQ::ManualClock&) {
    const auto& refs = smallNetwork().patterns().at(0).pointRefs;
    for (const auto& row : smallNetwork().pointRows()) {
      if (std::find(refs.begin(), refs.end(), row.pointRef) != refs.end()) r.push(row, 3);
    }
  };
  run({
      {"published at the first journey after the points came",
       no_points,
       {J(0, "A1"), points, J(0, "A2"), J(0, "A3")},
       "Query(1,4,2) InPattern(A1,2026-12-14,1) Stops(1,JP1,T0,5) Miles(1,JP1,T0) "
       "Shape(1,JP1,T0,12) InPattern(A2,2026-12-14,1) InPattern(A3,2026-12-14,1)",
       "journey shape 1 of journey pattern 'JP1' not published; the pattern's next journey tries "
       "again",
       "nUnpublishedShapes",
       2},
  });
}

// The handler against the refresh counter of the shape persistence: a synchronous stand-in for the
// database executors turns each request and each assignment into a StatusFlag, and a request into
// its answer (the database's one shape of JP3, ref 700, id 2), unless the answer is lost or the
// request refused (StatusFlag false, no answer); a refused journey goes to the counter's input 4.
// The date goes to the counter's input 0, the day's load report to input 1 after the day's
// journeys. Answers reach the handler only after the step that caused them, as they do through the
// shape-assignment file.
class RefreshLoop {
 public:
  explicit RefreshLoop(HandlerRig::LoadOptions load = noShapeFor("JP3")) {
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
         .inputs = 5,
         .outputs = 2});
    rig_.load(smallNetwork(), load);
    forwarded_ = rig_.events().size();
  }

  // Runs `step`, then hands everything the handler emitted to the stand-ins, answers included.
  void run(const Step& step, FLQ::ManualClock& clock) {
    step(rig_, clock);
    while (forwarded_ < rig_.events().size()) {
      const std::string e = rig_.events()[forwarded_++];
      rec::StatusFlag flag;
      flag.status = true;
      if (e.rfind("InPattern(", 0) == 0) counter_->push(flag, 2);
      if (e.rfind("Date(", 0) == 0) counter_->push(dateTrigger(e.substr(5, 10)), 0);
      if (e.rfind("Refused(", 0) == 0) {
        const std::string journey = e.substr(8, e.find(',') - 8);
        counter_->push(key(journey, e.substr(e.find(',') + 1, 10)), 4);
      }
      if (e.rfind("Request(", 0) == 0) {
        const std::string journey = e.substr(8, e.find(',') - 8);
        const std::string date = e.substr(e.find(',') + 1, 10);
        const bool refused = journey == refused_;
        flag.status = !refused;
        counter_->push(flag, 3);
        if (refused || (journey == lost_ && !lostOnce_)) {
          lostOnce_ = lostOnce_ || journey == lost_;
          continue;
        }
        rig_.push(answer(journey, date, "JP3", 700, 2), kAnswerIn);
      }
    }
  }
  void report(const std::string& date, FLQ::uint64 journeys) {
    rec::PTTMonitorReport r;
    r.date = date;
    r.vjCount = journeys;
    counter_->push(r, 1);
  }
  // The first answer to `journey`'s requests is lost.
  void loseAnswer(const std::string& journey) { lost_ = journey; }
  // Every request of `journey` is refused.
  void refuse(const std::string& journey) { refused_ = journey; }
  // Everything the handler emitted, in order.
  const std::vector<std::string>& events() const { return rig_.events(); }
  // Shape requests the handler sent for `journey`.
  int requests(const std::string& journey) const {
    return static_cast<int>(std::count_if(
        rig_.events().begin(), rig_.events().end(),
        [&](const std::string& e) { return e.rfind("Request(" + journey + ",", 0) == 0; }));
  }
  // Log and trace records holding `fragment`, of both operators (the counter's harness, made last,
  // captures them all).
  int logged(const std::string& fragment) const {
    const auto records = counter_->logRecords();
    return static_cast<int>(std::count_if(records.begin(), records.end(), [&](const auto& r) {
      return r.text.find(fragment) != std::string::npos;
    }));
  }
  // The journeys the counter counted as not stored when it closed the refresh of `date`.
  FLQ::uint64 failed(const std::string& date) const {
    for (const auto& o : counter_->tuples<rec::RefreshOutcome>(1)) {
      if (o.date.toUTF8() == date) return o.failedDVJ;
    }
    return 0;
  }
  // The closed refresh of `date`; nullopt while it is open.
  std::optional<rec::RefreshOutcome> closed(const std::string& date) const {
    for (const auto& o : counter_->tuples<rec::RefreshOutcome>(1)) {
      if (o.date.toUTF8() == date) return o;
    }
    return std::nullopt;
  }
  // How the counter closed the refresh of `date`, by its log: "complete", "failed" (every journey
  // counted, one not stored), "refused" (every journey counted, one without a shape), "never
  // completed", or "open".
  std::string outcome(const std::string& date) const {
    for (const auto& r : counter_->logRecords()) {
      if (r.text.find(date) == std::string::npos) continue;
      if (r.text.find("BQRZW0100I") != std::string::npos) return "complete";
      if (r.text.find("not stored in the database") != std::string::npos) return "failed";
      if (r.text.find("journeys without a shape)") != std::string::npos) return "refused";
      if (r.text.find("never completed") != std::string::npos) return "never completed";
    }
    return "open";
  }

 private:
  HandlerRig rig_;
  std::unique_ptr<FLQ::testing::OperatorHarness> counter_;
  std::size_t forwarded_ = 0;
  std::string lost_;
  bool lostOnce_ = false;
  std::string refused_;
};

// Day 1: C1 asks for JP3's shape and 1 to 3 further journeys of JP3 wait, beside A1 of JP1; C1's
// answer is lost, or its request refused. The day change must count every waiting journey in day 1
// (C1's refused request fails the day, counted to the end), and day 2 must complete on its own
// journeys, one more than waiting on day 1.
TEST(HandlerJourneys, LostAnswerOrRequestClosesItsDayAndLeavesTheNextWhole) {
  for (const bool refused : {false, true}) {
    for (int waiting = 1; waiting <= 3; ++waiting) {
      SCOPED_TRACE(std::string(refused ? "refused request, " : "lost answer, ") +
                   std::to_string(waiting) + " waiting");
      ClockFixture clock(kT0);
      RefreshLoop loop;
      if (refused) {
        loop.refuse("C1");
      } else {
        loop.loseAnswer("C1");
      }
      loop.run(D(kDay1), clock.clock());
      for (int j = 1; j <= waiting + 1; ++j) loop.run(J(2, "C" + std::to_string(j)), clock.clock());
      loop.run(J(0, "A1"), clock.clock());
      loop.report(kDay1, waiting + 2);
      EXPECT_EQ(loop.outcome(kDay1), "open");
      loop.run(D(kDay2), clock.clock());
      EXPECT_EQ(loop.outcome(kDay1), refused ? "failed" : "complete");
      for (int j = 1; j <= waiting + 1; ++j) {
        loop.run(J(2, "N" + std::to_string(j), kDay2), clock.clock());
      }
      loop.run(J(0, "A2", kDay2), clock.clock());
      loop.report(kDay2, waiting + 2);
      EXPECT_EQ(loop.outcome(kDay2), "complete");
    }
  }
}

// C1's request is refused on every try; C2 waits behind it. A journey belongs to its own day: C1 is
// asked again at the day change that ends its day, given up at the next one (its key logged once)
// and never asked again; day 1 fails with C1 counted, and each later day completes on its own
// journeys (one of JP3, whose shape C2's answer brought, and one of JP1).
TEST(HandlerJourneys, JourneyRefusedOnEveryTryIsAskedAgainOnceThenGivenUp) {
  ClockFixture clock(kT0);
  RefreshLoop loop;
  loop.refuse("C1");
  const std::vector<std::string> days = {kDay1, kDay2, "2026-12-16", "2026-12-17"};
  loop.run(D(kDay1), clock.clock());
  loop.run(J(2, "C1"), clock.clock());
  loop.run(J(2, "C2"), clock.clock());
  loop.run(J(0, "A1"), clock.clock());
  loop.report(kDay1, 3);
  for (std::size_t d = 1; d < days.size(); ++d) {
    SCOPED_TRACE(days[d]);
    loop.run(D(days[d]), clock.clock());
    EXPECT_EQ(loop.requests("C1"), 2) << "asked at arrival and at the end of its day only";
    loop.run(J(2, "N" + std::to_string(d), days[d]), clock.clock());
    loop.run(J(0, "A" + std::to_string(d + 1), days[d]), clock.clock());
    loop.report(days[d], 2);
    EXPECT_EQ(loop.outcome(days[d]), "complete");
  }
  EXPECT_EQ(loop.outcome(kDay1), "failed");
  EXPECT_EQ(loop.failed(kDay1), 1u);
  EXPECT_EQ(loop.logged("journey 'C1' of 2026-12-14 given up"), 1);
}

// One point of JP2 (its sixth of twelve) loaded at a wrong position, its route links' lengths as
// they were. Day 1 has A1 of JP1, B1 and B2 of JP2, and C1 of JP3, whose shape the database makes.
// A point moved far: the two route links through it said once each, naming it; JP2's shape not
// published at the start; B1 and B2 refused and counted, the day closed as failed on their count;
// the others as always. A point moved a little: nothing said, all four assigned, the day complete.
TEST(HandlerJourneys, WrongPointRefusesTheJourneysOverItsRouteLinks) {
  const auto& jp2 = smallNetwork().patterns().at(1);
  const FLQ::int64 moved = jp2.pointRefs.at(5);
  const rec::LatLon before = smallNetwork().cache().points.at(jp2.pointRefs.at(4));
  const rec::LatLon at = smallNetwork().cache().points.at(moved);
  auto latLon = [](double latitude, double longitude) {
    rec::LatLon p;
    p.latitude = latitude;
    p.longitude = longitude;
    return p;
  };
  struct Case {
    const char* name;
    rec::LatLon to;
    bool refused;
  };
  const std::vector<Case> cases = {
      {"the antipode of the point before it",
       latLon(-before.latitude,
              before.longitude > 0 ? before.longitude - 180 : before.longitude + 180),
       true},
      {"the north pole", latLon(90, 0), true},
      {"the antimeridian", latLon(at.latitude, 180), true},
      {"latitude and longitude swapped", latLon(at.longitude, at.latitude), true},
      {"0,0", latLon(0, 0), true},
      {"20 m north: within the tolerance", latLon(at.latitude + 0.00018, at.longitude), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockFixture clock(kT0);
    HandlerRig::LoadOptions load = noShapeFor("JP3");
    load.movedPoints[moved] = c.to;
    RefreshLoop loop(load);
    loop.run(D(kDay1), clock.clock());
    for (const Step& j : {J(0, "A1"), J(1, "B1"), J(1, "B2"), J(2, "C1")})
      loop.run(j, clock.clock());
    loop.report(kDay1, 4);

    auto emitted = [&](const std::string& prefix) {
      return std::count_if(loop.events().begin(), loop.events().end(),
                           [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    EXPECT_EQ(emitted("Shape(1,JP1,"), 1);
    EXPECT_EQ(emitted("Shape(1,JP2,"), c.refused ? 0 : 1);
    EXPECT_EQ(emitted("Shape(2,JP3,"), 1);
    EXPECT_EQ(emitted("InPattern(A1,"), 1);
    EXPECT_EQ(emitted("Request(C1,"), 1);
    for (const char* journey : {"B1", "B2"}) {
      EXPECT_EQ(emitted(std::string("InPattern(") + journey + ","), c.refused ? 0 : 1) << journey;
      EXPECT_EQ(emitted(std::string("Refused(") + journey + ","), c.refused ? 1 : 0) << journey;
      EXPECT_EQ(loop.logged(std::string("BQRZW0103E - Failed to construct the shape for the "
                                        "journey pattern JP2 (dated vehicle journey ") +
                            journey + ")"),
                c.refused ? 1 : 0)
          << journey;
    }
    // The route link ending at the point and the one starting there, each named once.
    EXPECT_EQ(loop.logged("BQRZW0111E - "), c.refused ? 2 : 0);
    EXPECT_EQ(loop.logged(" to point " + std::to_string(moved) + " ("), c.refused ? 1 : 0);
    EXPECT_EQ(loop.logged(" from point " + std::to_string(moved) + " ("), c.refused ? 1 : 0);

    EXPECT_EQ(loop.outcome(kDay1), c.refused ? "refused" : "complete");
    const auto day = loop.closed(kDay1);
    ASSERT_TRUE(day.has_value());
    EXPECT_EQ(day->status, !c.refused);
    EXPECT_EQ(day->totalDVJ, 4u);
    EXPECT_EQ(day->refusedDVJ, c.refused ? 2u : 0u);
    EXPECT_EQ(day->pttOnlyDVJ + day->pttShapeDVJ, c.refused ? 2u : 4u);
    EXPECT_EQ(day->failedDVJ, 0u);
  }
}

}  // namespace
}  // namespace shapeConstructor::testing
