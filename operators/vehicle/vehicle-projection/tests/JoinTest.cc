/*
 * Tests the two pattern joins with short step scripts run through the operator harness. The
 * scripts cover pairing with the last shape, holding until a pattern's first shape, window
 * eviction on either side, and keys compared exactly by code points. They also cover the warning
 * for a trigger count other than one, the stop join keying on the vehicle's own pattern, and that
 * every vehicle-projection operator kind is registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operators/vehicle/vehicle-projection/RouteAnnotatedSiri.h"
#include "operators/vehicle/vehicle-projection/StopAnnotatedProjectedSiri.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

// Only the window counts and the left trigger vary; triggerCountRHS is always 1.
std::map<std::string, std::string> windows(int lhs, int rhs, int trigger_lhs = 1) {
  return {{"windowCountLHS", std::to_string(lhs)},
          {"triggerCountLHS", std::to_string(trigger_lhs)},
          {"windowCountRHS", std::to_string(rhs)},
          {"triggerCountRHS", "1"}};
}

// Steps: "A P a1" an activity of pattern P with vehicle a1, "S P 7" a shape of P with id 7.
struct Case {
  const char* name;
  int lhs;
  int rhs;
  std::vector<std::string> steps;
  // For example "a0/1 W" is vehicle a0 paired with shape 1, followed by a window marker.
  std::string expected;  // vehicle/shape id per output, W for a window marker
};

TEST(RouteAnnotatedSiri, JoinSequences) {
  // In the held case, a0 and b0 wait. "S P 1" releases a0 with shape 1, and b0 stays held because
  // Q never gets a shape. "S P 2" replaces shape 1 in P's window of one, so a1 pairs with 2. In
  // "left window evicts the oldest", the window of three spans all patterns: a3 pushes a1 out, so
  // shape 9 pairs with a2 and a3 only. In the composed/decomposed case, é and e followed by U+0301
  // differ as code points, so only a2 matches.
  const Case cases[] = {
      {"no shape yet: held, nothing out", 0, 1, {"A P a1"}, ""},
      {"held until the pattern's first shape, then its last shape",
       0,
       1,
       {"A P a0", "A Q b0", "S P 1", "S P 2", "A P a1"},
       "a0/1 W a1/2 W"},
      {"right window of two", 0, 2, {"S P 1", "S P 2", "S P 3", "A P a1"}, "a1/2 a1/3 W"},
      {"left window evicts the oldest",
       3,
       1,
       {"A P a1", "A P a2", "A Q b1", "A P a3", "S P 9"},
       "a2/9 a3/9 W"},
      {"patterns differing in case do not match", 0, 1, {"S P 1", "A p a1"}, ""},
      {"composed and decomposed forms do not match",
       0,
       1,
       {"S \u00e9 1", "A e\u0301 a1", "A \u00e9 a2"},
       "a2/1 W"},
      {"empty pattern is a key", 0, 1, {"S - 4", "A - a1"}, "a1/4 W"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = OperatorHarness::of<RouteAnnotatedSiri>({.name = "siriHandler::RouteAnnotatedSiri",
                                                      .constants = windows(c.lhs, c.rhs),
                                                      .inputs = 2});
    for (const std::string& step : c.steps) {
      // The pattern is everything between the first and last space; the last token is the vehicle
      // or the shape id.
      const std::size_t a = step.find(' '), b = step.rfind(' ');
      std::string pattern = step.substr(a + 1, b - a - 1);
      // The script spells the empty pattern as "-".
      if (pattern == "-") pattern.clear();
      const std::string last = step.substr(b + 1);
      if (step[0] == 'A') {
        VehicleActivity activity;
        activity.journeyPatternRef = pattern;
        activity.vehicle = last;
        h->push(activity, 0);
      } else {
        lumo::JourneyShape shape;
        shape.journeyPatternRef = pattern;
        shape.journeyShapeInJourneyPattern_ID = std::stoll(last);
        // Every shape carries the same words so the check below can see they pass through the join
        // intact.
        shape.shape = {1, 2, 3};
        h->push(shape, 1);
      }
    }
    std::string out;
    for (const auto& e : h->events(0)) {
      if (!out.empty()) out += ' ';
      if (e.isTuple()) {
        const auto& r = e.tuple->as<RouteAnnotatedActivity>();
        out +=
            r.siri.vehicle.toUTF8() + "/" + std::to_string(r.shape.journeyShapeInJourneyPattern_ID);
        EXPECT_EQ(r.shape.shape, (FLQ::list<FLQ::uint32>{1, 2, 3}));
      } else {
        out += "W";
      }
    }
    EXPECT_EQ(out, c.expected);
  }
}

// A left trigger of 5 is logged as a warning, yet one shape followed by one activity still yields
// one pair, as with trigger 1.
TEST(RouteAnnotatedSiri, TriggerCountOtherThanOneIsTracedAndIgnored) {
  auto h = OperatorHarness::of<RouteAnnotatedSiri>(
      {.name = "siriHandler::RouteAnnotatedSiri", .constants = windows(0, 1, 5), .inputs = 2});
  EXPECT_TRUE(h->logged("QDVMR5049W"));
  lumo::JourneyShape shape;
  shape.journeyPatternRef = "P";
  h->push(shape, 1);
  VehicleActivity activity;
  activity.journeyPatternRef = "P";
  h->push(activity, 0);
  EXPECT_EQ(h->tuples<RouteAnnotatedActivity>(0).size(), 1u);
}

// The stop join keys on the vehicle's own journey pattern, not on that of the shape it was
// projected onto.
TEST(StopAnnotatedProjectedSiri, KeysOnTheActivitysJourneyPattern) {
  auto h = OperatorHarness::of<StopAnnotatedProjectedSiri>(
      {.name = "siriHandler::StopAnnotatedProjectedSiri", .constants = windows(0, 1), .inputs = 2});
  lumo::JourneyStopShape stops;
  stops.journeyPatternRef = "P";
  stops.journeyShapeInJourneyPattern_ID = 3;
  stops.location.resize(2);
  h->push(stops, 1);
  ProjectedActivity projected;
  projected.route.siri.journeyPatternRef = "P";
  projected.route.shape.journeyPatternRef = "Q";
  projected.pos.offset = 42;
  // This activity's own pattern P matches the stop list even though its shape's pattern is Q. The
  // next activity, own pattern Q, finds no stop list and produces nothing.
  h->push(projected, 0);
  projected.route.siri.journeyPatternRef = "Q";
  projected.route.shape.journeyPatternRef = "P";
  h->push(projected, 0);
  auto out = h->tuples<StopAnnotatedProjection>(0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].proj.route.shape.journeyPatternRef, "Q");
  EXPECT_EQ(out[0].proj.pos.offset, 42);
  EXPECT_EQ(out[0].stops, stops);
  EXPECT_EQ(h->describe(0).back(), 'W');
}

// A projection that comes before its pattern's stop list waits for it.
TEST(StopAnnotatedProjectedSiri, HoldsAProjectionUntilItsStopList) {
  auto h = OperatorHarness::of<StopAnnotatedProjectedSiri>(
      {.name = "siriHandler::StopAnnotatedProjectedSiri", .constants = windows(0, 1), .inputs = 2});
  ProjectedActivity projected;
  projected.route.siri.journeyPatternRef = "P";
  // With no stop list for P yet, the projection is held rather than dropped. The stop list's
  // arrival releases it, and nReleasedLHS counts that release.
  h->push(projected, 0);
  EXPECT_TRUE(h->tuples<StopAnnotatedProjection>(0).empty());
  lumo::JourneyStopShape stops;
  stops.journeyPatternRef = "P";
  h->push(stops, 1);
  EXPECT_EQ(h->tuples<StopAnnotatedProjection>(0).size(), 1u);
  EXPECT_EQ(h->metric("nReleasedLHS"), 1);
}

TEST(VehicleProjectionKinds, AreRegistered) {
  for (const char* kind :
       {"siriHandler::RouteAnnotatedSiri", "siriHandler::StopAnnotatedProjectedSiri",
        "siriHandler::BusRouteProjection", "siriHandler::ProjectedSiriDB",
        "siriHandler::ProjectedSiriCacheDB"}) {
    SCOPED_TRACE(kind);
    EXPECT_NE(FLQ::OperatorRegistry::instance().find(kind), nullptr);
  }
}

}  // namespace
}  // namespace siriHandler
