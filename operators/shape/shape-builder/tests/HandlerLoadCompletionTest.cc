// Window markers on the load ports: one end-of-load message per port, one completion at the
// seventh distinct port, the initial publication (per pattern: stops, milestones, shape, notice),
// or the buffered journeys instead.
#include <gtest/gtest.h>

#include <algorithm>

#include "operators/shape/shape-builder/tests/HandlerTestSupport.h"

namespace shapeConstructor::testing {
namespace {

constexpr FLQ::int64 kT0 = 1797200000;
const std::string kT = std::to_string(kT0);

// The emissions split after each history notice: one group per pattern at the initial publication,
// sorted, since patterns are visited in no defined order.
std::vector<std::string> groups(const HandlerRig& rig) {
  std::vector<std::string> out;
  std::string group;
  for (const std::string& e : rig.events()) {
    group += (group.empty() ? "" : " ") + e;
    if (e.rfind("Query(", 0) == 0 || e.rfind("Submit(", 0) == 0) {
      out.push_back(group);
      group.clear();
    }
  }
  if (!group.empty()) out.push_back(group);
  std::sort(out.begin(), out.end());
  return out;
}

// Pattern JPk publishes its one shape, id 1 within the pattern.
std::string published(int k) {
  const std::string id = "1", p = "JP" + std::to_string(k);
  return "Stops(" + id + "," + p + "," + kT + ",5) Miles(" + id + "," + p + "," + kT + ") Shape(" +
         id + "," + p + "," + kT + ",12) Query(" + id + ",4,1)";
}

int loadEndMessages(const HandlerRig& rig, const std::string& key) {
  int n = 0;
  for (const auto& r : const_cast<HandlerRig&>(rig).harness().logRecords()) {
    if (r.text.find(key) != std::string::npos) ++n;
  }
  return n;
}

TEST(HandlerLoadCompletion, OneCompletionAtTheSeventhDistinctPortWhateverTheOrder) {
  const std::vector<std::string> keys = {"BQRZW0045I", "BQRZW0044I", "BQRZW0046I", "BQRZW0048I",
                                         "BQRZW0049I", "BQRZW0047I", "BQRZW0043I"};
  const std::vector<std::vector<FLQ::uint32>> orders = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 3, 5, 0, 5, 1, 6, 2, 2, 4}};
  for (const auto& order : orders) {
    SCOPED_TRACE(::testing::PrintToString(order));
    ClockFixture clock(kT0);
    HandlerRig rig;
    HandlerRig::LoadOptions o;
    o.ended = {};
    rig.load(smallNetwork(), o);
    std::vector<bool> ended(7, false);
    for (FLQ::uint32 p : order) {
      const bool last = std::count(ended.begin(), ended.end(), false) == 1 && !ended[p];
      rig.push(FLQ::Punctuation::WindowMarker, p);
      ended[p] = true;
      if (!last) {
        ASSERT_EQ(rig.trace(), "") << "after port " << p;
      }
    }
    EXPECT_EQ(groups(rig), (std::vector<std::string>{published(1), published(2), published(3)}));
    // A marker on a load that already ended, after the completion: no message, no effect.
    rig.clear();
    rig.push(FLQ::Punctuation::WindowMarker, order.front());
    EXPECT_EQ(rig.trace(), "");
    for (const std::string& key : keys) EXPECT_EQ(loadEndMessages(rig, key), 1) << key;
  }
}

struct Case {
  const char* name;
  HandlerRig::LoadOptions load;
  std::map<std::string, std::string> constants;
  std::vector<std::string> expected;  // groups, sorted
  const char* logged = nullptr;
  const char* metric = nullptr;
  FLQ::int64 metricValue = 0;
};

TEST(HandlerLoadCompletion, InitialPublication) {
  HandlerRig::LoadOptions no_stops, no_points;
  no_stops.withoutStopsOf = "JP2";
  no_points.withoutPointsOf = "JP2";
  const std::string t = kT;
  const std::vector<Case> cases = {
      {"per pattern: stops, milestones, shape and a history query, under one version time",
       {},
       {},
       {published(1), published(2), published(3)}},
      {"history submit notices instead, stamped when sent",
       {},
       {{"initHistoryDataText", "true"}},
       {"Stops(1,JP1," + t + ",5) Miles(1,JP1," + t + ") Shape(1,JP1," + t + ",12) Submit(1,JP1," +
            t + ")",
        "Stops(1,JP2," + t + ",5) Miles(1,JP2," + t + ") Shape(1,JP2," + t + ",12) Submit(1,JP2," +
            t + ")",
        "Stops(1,JP3," + t + ",5) Miles(1,JP3," + t + ") Shape(1,JP3," + t + ",12) Submit(1,JP3," +
            t + ")"}},
      {"a stop list that cannot be built: the notice alone",
       no_stops,
       {},
       {"Query(1,4,1)", published(1), published(3)},
       "BQRZW0038E",
       "nUnpublishedShapes",
       1},
      {"a physical shape that cannot be built: the notice alone",
       no_points,
       {},
       {"Query(1,4,1)", published(1), published(3)},
       "BQRZW0040E",
       "nUnpublishedShapes",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClockFixture clock(kT0);
    auto constants = handlerConstants();
    for (const auto& [k, v] : c.constants) constants[k] = v;
    HandlerRig rig(constants);
    rig.load(smallNetwork(), c.load);
    std::vector<std::string> expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(groups(rig), expected);
    if (c.logged != nullptr) {
      EXPECT_TRUE(rig.harness().logged(c.logged)) << c.logged;
    }
    if (c.metric != nullptr) {
      EXPECT_EQ(rig.harness().metric(c.metric), c.metricValue);
    }
  }
}

// A pattern whose shape list is empty has no shape to publish: skipped, traced as an error.
TEST(HandlerLoadCompletion, PatternWithoutShapeIsSkipped) {
  ClockFixture clock(kT0);
  HandlerRig rig;
  HandlerRig::LoadOptions o;
  o.ended = {};
  rig.load(smallNetwork(), o);
  rec::JourneyPatternShapeList empty;
  empty.journeyPatternRef = "JP2";
  rig.push(empty, 5);
  rig.endLoads({0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(groups(rig), (std::vector<std::string>{published(1), published(3)}));
  EXPECT_TRUE(rig.harness().logged("journey pattern 'JP2' has 0 shapes"));
  EXPECT_EQ(rig.harness().metric("nPatternsWithoutShape"), 1);
}

// Journeys buffered at the completion: no pattern-wide publication; they are handled in arrival
// order with the load port's settings (an unresolved one refused, the next still handled), then
// journeys are handled on arrival.
TEST(HandlerLoadCompletion, BufferedJourneysPublishOnlyTheShapesTheyUse) {
  ClockFixture clock(kT0);
  HandlerRig rig;
  HandlerRig::LoadOptions o;
  o.ended = {0, 1, 2, 3, 4, 5};
  rig.load(smallNetwork(), o);
  rig.push(smallNetwork().journey(0, "A1"), kJourneyIn);
  rec::DatedVehicleJourney lost = smallNetwork().journey(1, "X1");
  lost.datedCall.at(1).stopRef = "nowhere";
  rig.push(lost, kJourneyIn);
  rig.push(smallNetwork().journey(0, "A2"), kJourneyIn);
  EXPECT_EQ(rig.trace(), "");
  rig.endLoads({6});
  EXPECT_EQ(rig.trace(), "Stops(1,JP1," + kT + ",5) Miles(1,JP1," + kT + ") Shape(1,JP1," + kT +
                             ",12) Query(1,4,2) InPattern(A1,2026-12-14,1) "
                             "Refused(X1,2026-12-14) InPattern(A2,2026-12-14,1)");
  EXPECT_TRUE(rig.harness().logged("BQRZW0103E"));
  rig.clear();
  rig.push(smallNetwork().journey(1, "B1"), kJourneyIn);
  EXPECT_EQ(rig.trace(), "Stops(1,JP2," + kT + ",5) Miles(1,JP2," + kT + ") Shape(1,JP2," + kT +
                             ",12) Query(1,4,2) InPattern(B1,2026-12-14,1)");
}

// An empty cache and no journey: nothing is published, and journeys are handled on arrival from
// then on (this one cannot be resolved, and says so instead of waiting in the buffer).
TEST(HandlerLoadCompletion, EmptyCacheCompletesAllTheSame) {
  ClockFixture clock(kT0);
  HandlerRig rig;
  rig.endLoads({0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(rig.trace(), "");
  EXPECT_FALSE(rig.harness().logged("BQRZW0103E"));
  rig.push(smallNetwork().journey(0, "A1"), kJourneyIn);
  EXPECT_TRUE(rig.harness().logged("BQRZW0103E"));
}

}  // namespace
}  // namespace shapeConstructor::testing
