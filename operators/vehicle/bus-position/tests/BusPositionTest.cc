/*
 * Tests the bus position operator on several fronts. One test checks the record built from a
 * projected activity, including the on-route cut at the distance limit. Another checks the logged
 * count and how it wraps at its maximum. A third checks that bad float settings stop start-up, and
 * the last checks that the operator kind is registered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "operators/vehicle/bus-position/BusPosition.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;

// Starts from working defaults, with countMaximum at the largest uint64, and replaces only the
// keys named in changes.
std::map<std::string, std::string> settings(std::map<std::string, std::string> changes = {}) {
  std::map<std::string, std::string> s = {{"onRouteDistance", "50"},
                                          {"offRouteValue", "false"},
                                          {"onRouteValue", "true"},
                                          {"maxError", "2.5"},
                                          {"countRestart", "0"},
                                          {"countLogSource", "BusPosition"},
                                          {"countMessageKey", "BQRZW0025I"},
                                          {"countInitial", "0"},
                                          {"countMaximum", "18446744073709551615"}};
  for (auto& [k, v] : changes) s[k] = v;
  return s;
}

ProjectedActivity projected(double distance) {
  ProjectedActivity in;
  in.route.siri.journeyPatternRef = "P-siri";
  in.route.siri.datedVehicleJourneyRef = "J";
  in.route.siri.dataFrameRef = "F";
  in.route.siri.vehicle = "v";
  in.route.siri.recordTime = FLQ::timestamp(1700000000, 7, 0);
  // The shape's pattern ref differs from the SIRI one, so the record test shows the output takes
  // the SIRI value.
  in.route.shape.journeyPatternRef = "P-shape";
  in.route.shape.journeyShapeInJourneyPattern_ID = 12;
  in.route.shape.shapeVersionTime = 1699999999;
  in.pos.distance = distance;
  in.pos.offset = 345.5;
  in.pos.seqnum = 4;
  return in;
}

TEST(BusPosition, RecordFromProjectedActivity) {
  struct Case {
    double distance;
    bool onRoute;
  };
  auto h = OperatorHarness::of<BusPosition>(
      {.name = "siriHandler::BusPosition", .constants = settings()});
  // The comparison is strict: 49.99 is below the limit of 50 and so on route, 50 itself is off,
  // NaN is off, and -1 is on because no lower bound is applied.
  const Case cases[] = {{49.99, true},
                        {50, false},
                        {80, false},
                        {std::numeric_limits<double>::quiet_NaN(), false},
                        {-1, true}};
  for (const Case& c : cases) h->push(projected(c.distance), 0);
  h->push(FLQ::Punctuation::WindowMarker, 0);
  auto out = h->tuples<BusPositionRecord>(0);
  ASSERT_EQ(out.size(), std::size(cases));
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(cases[i].distance);
    const BusPositionRecord& r = out[i];
    EXPECT_EQ(r.onRoute, cases[i].onRoute);
    EXPECT_EQ(r.journeyPatternRef, "P-siri");
    EXPECT_EQ(r.datedVehicleJourneyRef, "J");
    EXPECT_EQ(r.dataFrameRef, "F");
    EXPECT_EQ(r.vehicle, "v");
    EXPECT_EQ(r.journeyShapeInJourneyPattern_ID, 12);
    EXPECT_EQ(r.shapeVersionTime, 1699999999u);
    EXPECT_EQ(r.offset, 345.5);
    EXPECT_EQ(r.seqnum, 4u);
    EXPECT_EQ(r.time, FLQ::timestamp(1700000000, 7, 0));
    EXPECT_EQ(r.category, 1);
    EXPECT_EQ(r.max_error, 2.5);
  }
  // The window marker is forwarded after the five records.
  EXPECT_EQ(h->describe(0).back(), 'W');
}

// The count message of each record, in order.
std::vector<std::string> counts(std::map<std::string, std::string> changes, int records) {
  auto h = OperatorHarness::of<BusPosition>({.name = "b", .constants = settings(changes)});
  for (int i = 0; i < records; ++i) h->push(projected(0), 0);
  std::vector<std::string> out;
  // Keeps the number after "Received " up to the next space from each log line that starts with
  // the log source and message key from the settings.
  for (const auto& log : h->logRecords()) {
    const std::string prefix = "[BusPosition] BQRZW0025I - Received ";
    if (log.text.rfind(prefix, 0) == 0) {
      out.push_back(
          log.text.substr(prefix.size(), log.text.find(' ', prefix.size()) - prefix.size()));
    }
  }
  return out;
}

TEST(BusPosition, CountWrap) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> changes;
    std::vector<std::string> expected;
  };
  // At the maximum, initial 5 equals maximum 5, so the first record restarts at 2 and logs 3. With
  // initial one below the largest uint64, the first record reaches it, and the second finds the
  // maximum and restarts from 0 to log 1.
  const Case cases[] = {
      {"from zero", {}, {"1", "2", "3"}},
      {"initial at the maximum",
       {{"countInitial", "5"}, {"countMaximum", "5"}, {"countRestart", "2"}},
       {"3", "4", "5"}},
      {"wraps after reaching the maximum",
       {{"countInitial", "0"}, {"countMaximum", "2"}, {"countRestart", "10"}},
       {"1", "2", "11"}},
      {"largest uint64 reached",
       {{"countInitial", "18446744073709551614"}},
       {"18446744073709551615", "1", "2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(counts(c.changes, 3), c.expected);
  }
}

TEST(BusPosition, BadSettingsFailStartUp) {
  for (const char* name : {"onRouteDistance", "maxError"}) {
    // Both unconvertible text and empty text must fail, and the message must name the operator and
    // the setting.
    for (const char* value : {"near", ""}) {
      SCOPED_TRACE(std::string(name) + "=" + value);
      try {
        OperatorHarness::of<BusPosition>(
            {.name = "siriHandler::BusPosition", .constants = settings({{name, value}})});
        ADD_FAILURE() << "started";
      } catch (const FLQ::FLQRuntimeOperatorException& e) {
        EXPECT_NE(std::string(e.what()).find("siriHandler::BusPosition"), std::string::npos);
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos);
      }
    }
  }
}

TEST(BusPosition, KindIsRegistered) {
  EXPECT_NE(FLQ::OperatorRegistry::instance().find("siriHandler::BusPosition"), nullptr);
}

}  // namespace
}  // namespace siriHandler
