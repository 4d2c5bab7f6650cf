// The prediction operator on the real forecast library: the records made of a forecast, what
// never reaches the library, the sweep of inactive vehicles, refused inputs and settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operators/eta/eta-prediction/ForecastBufferSize.h"
#include "operators/eta/eta-prediction/tests/PredictionFixture.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"

namespace etaFused {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaRecord;
using com::orvik::qrl::pendar::lumo::main::getForecastBufferSize;
using testing::feed;
using testing::fiveStops;
using testing::Line;
using testing::makePrediction;
using testing::predictionConstants;

std::vector<std::string> links(const std::vector<EtaRecord>& records) {
  std::vector<std::string> out;
  for (const EtaRecord& r : records) out.push_back(r.beginStop.toUTF8() + "-" + r.endStop.toUTF8());
  return out;
}

TEST(Prediction, FirstIndexTwoOfFiveStops) {
  const Line line = fiveStops();
  auto h = makePrediction();
  feed(*h, line);
  h->push(line.position("V", 150, 1000), 0);
  const std::vector<EtaRecord> out = h->tuples<EtaRecord>(0);
  EXPECT_EQ(links(out), (std::vector<std::string>{"s2-s3", "s3-s4"}));
  for (const EtaRecord& r : out) {
    EXPECT_EQ(r.datedVehicleJourneyRef, FLQ::ustring("DVJ-V"));
    EXPECT_EQ(r.journeyPatternRef, FLQ::ustring("P"));
    EXPECT_EQ(r.journeyShapeInJourneyPattern_ID, 7);
    EXPECT_EQ(r.shapeVersionTime, 100u);
    EXPECT_EQ(r.methodId, 2u);
    EXPECT_EQ(r.expire, 1200u);
    EXPECT_FLOAT_EQ(r.confidence, 0.5f);  // three trajectories: 1 - 1/sqrt(4)
    EXPECT_EQ(r.beginTime.getNanoseconds(), 0u);
    EXPECT_EQ(r.beginTime.getMachineId(), 0);
    EXPECT_EQ(r.endTime.getNanoseconds(), 0u);
    EXPECT_EQ(r.endTime.getMachineId(), 0);
    EXPECT_LT(r.beginTime, r.endTime);
    EXPECT_GT(r.beginTime.getSeconds(), 1000);
  }
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].endTime, out[1].beginTime);
}

TEST(Prediction, ForecastsWithoutStopsAheadGiveNoRecord) {
  struct Case {
    const char* name;
    bool stops;
    bool trajectories;
    double offset;
  };
  const std::vector<Case> cases = {
      {"first index n - 1: only the last stop ahead", true, true, 350},
      {"first index 4294967295: no trajectory to forecast from", true, false, 150},
      {"no entries: milestones and trajectories but no stops", false, true, 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Line line = fiveStops();
    auto h = makePrediction();
    feed(*h, line, c.stops, c.trajectories);
    h->push(line.position("V", c.offset, 1000), 0);
    EXPECT_TRUE(h->tuples<EtaRecord>(0).empty());
    EXPECT_EQ(h->metric("nUpdateFailures"), 0);
  }
}

// An off-route position never reaches the library: had it, pattern Q would hold the vehicle at
// a later time, and the library would refuse its next position on P.
TEST(Prediction, OffRoutePositionTouchesNothing) {
  Line p = fiveStops();
  Line q = fiveStops();
  q.pattern = "Q";
  auto h = makePrediction();
  feed(*h, p);
  feed(*h, q);
  h->push(p.position("V", 110, 1000), 0);
  h->push(q.position("V", 120, 5000, false), 0);
  h->clearOutput();
  h->push(p.position("V", 150, 1010), 0);
  EXPECT_EQ(links(h->tuples<EtaRecord>(0)), (std::vector<std::string>{"s2-s3", "s3-s4"}));
}

// The sweep shows through the library's rule that a vehicle is held by one pattern: a vehicle
// still held by Q at a later time gets nothing on P; once swept from Q it does.
TEST(Prediction, SweepOfInactiveVehicles) {
  FLQ::ManualClock clock(FLQ::timestamp(1000000, 0));
  FLQ::setClock(&clock);
  {
    Line p = fiveStops();
    Line q = fiveStops();
    q.pattern = "Q";
    auto h = makePrediction();
    feed(*h, p);
    feed(*h, q);
    auto step = [&](FLQ::int64 wall_clock, FLQ::int64 seconds) {
      clock.set(FLQ::timestamp(wall_clock, 0));
      h->push(p.position("X", 10 + seconds / 100.0, seconds), 0);
    };
    auto getsRecords = [&](const std::string& vehicle, FLQ::int64 seconds) {
      h->clearOutput();
      h->push(p.position(vehicle, 150, seconds), 0);
      return !h->tuples<EtaRecord>(0).empty();
    };

    h->push(q.position("W", 150, 5000), 0);  // the first update starts the sweep clock
    step(1000000, 100);
    step(1003599, 110);
    step(1003600, 120);  // sweep 1: counts the vehicles
    step(1007199, 130);
    h->push(q.position("Y", 150, 6000), 0);
    EXPECT_FALSE(getsRecords("W", 140));
    step(1007200, 150);  // sweep 2: W had no position since sweep 1
    EXPECT_TRUE(getsRecords("W", 160));
    EXPECT_FALSE(getsRecords("Y", 165));
    step(1000100, 170);  // the clock stepped back: sweep 3 at once, Y had no position since 2
    EXPECT_TRUE(getsRecords("Y", 180));
  }
  FLQ::setClock(nullptr);
}

// Lists, trajectories and positions the library refuses: no output, no log line of the
// operator's own, and the next record is handled as usual.
TEST(Prediction, RefusedInputsAreDroppedSilently) {
  const Line line = fiveStops();
  auto h = makePrediction();
  feed(*h, line);
  h->push(line.position("V", 200, 1000), 0);
  h->clearOutput();

  Line bad = line;
  bad.milestones = {0};
  h->push(bad.milestoneRecord(), 1);  // fewer than two
  bad = line;
  bad.stopOffsets = {0, 200, 100, 300, 400};
  h->push(bad.stops(), 3);  // decreasing
  bad = line;
  bad.trajectories = {{0, 5, 3, 6, 8, 10, 12, 14, 16}};
  h->push(bad.history(0), 2);                 // decreasing
  h->push(line.position("V", 100, 1010), 0);  // 100 m back, beyond max_error
  EXPECT_TRUE(h->tuples<EtaRecord>(0).empty());
  EXPECT_EQ(h->metric("nUpdateFailures"), 0);
  for (const FLQ::LogRecord& r : h->logRecords()) {
    EXPECT_EQ(r.text.find("etaFused::PredictionBasedETA"), std::string::npos) << r.text;
  }

  h->push(line.position("V", 250, 1020), 0);
  EXPECT_EQ(links(h->tuples<EtaRecord>(0)), (std::vector<std::string>{"s3-s4"}));
}

// An update that fails otherwise (here: the vehicle's stored positions lie beyond milestones
// replaced since) is logged with its text and counted; the position is dropped.
TEST(Prediction, OtherUpdateFailuresAreLoggedAndCounted) {
  const Line line = fiveStops();
  auto h = makePrediction();
  feed(*h, line, false);
  h->push(line.position("V", 350, 1000), 0);
  Line shorter = line;
  shorter.milestones = {0, 25, 50, 75, 100, 125, 150, 175, 200};
  h->push(shorter.milestoneRecord(), 1);
  for (std::size_t k = 0; k < line.trajectories.size(); ++k) h->push(line.history(k), 2);
  auto moved = line.position("V", 100, 1100);
  moved.max_error = 1000;
  h->push(moved, 0);
  EXPECT_TRUE(h->tuples<EtaRecord>(0).empty());
  EXPECT_EQ(h->metric("nUpdateFailures"), 1);
  EXPECT_TRUE(
      h->logged("BQRZW0109E - The position of vehicle V on journey pattern P is dropped: the "
                "forecast update failed: "));
}

TEST(Prediction, ForecastBufferSize) {
  struct Case {
    FLQ::uint32 speed, window, pipeline, concurrency, size;
  };
  for (const Case& c : std::vector<Case>{{30, 10, 4, 0, 75},
                                         {30, 10, 4, 2, 37},
                                         {30, 10, 1, 7, 42},
                                         {65536, 65537, 1, 0, 65536}}) {  // product modulo 2^32
    SCOPED_TRACE(c.size);
    EXPECT_EQ(getForecastBufferSize(c.speed, c.window, c.pipeline, c.concurrency), c.size);
  }
}

TEST(Prediction, ParametersInOrder) {
  auto h = makePrediction();
  EXPECT_EQ(h->op().getParameters().toText(),
            "concurrency=4, bufferSize=75, processStrategy=\"single\", forecastMetrics=false, "
            "algorithm=\"KernelRegression\", mode=\"arrival\", history=100, replace=\"random\", "
            "cleanVehicleInterval=3600, methodId=2, expire=1200");
}

// Settings that only the parameter table shows change nothing else.
TEST(Prediction, ShownSettingsChangeNothingElse) {
  const Line line = fiveStops();
  auto plain = makePrediction();
  auto constants = predictionConstants();
  constants["algorithm"] = "Other";
  constants["mode"] = "travel";
  constants["replace"] = "ring";
  constants["cleanVehicleInterval"] = "5";
  auto changed = makePrediction(constants);
  for (auto* h : {plain.get(), changed.get()}) {
    feed(*h, line);
    h->push(line.position("V", 150, 1000), 0);
  }
  EXPECT_EQ(changed->describe(), plain->describe());
  EXPECT_FALSE(plain->describe().empty());
}

TEST(Prediction, RefusedSettings) {
  struct Case {
    const char* name;
    const char* value;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"forecast_pipeline", "0", "is \"0\", not a whole number from 1 to 4294967295"},
      {"history", "0", "is \"0\", not a whole number from 1 to 65535"},
      {"history", "65536", "QDVMR5057E"},
      {"concurrency", "four", "QDVMR5057E"},
      {"forecastMetrics", "maybe", "QDVMR5057E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    auto constants = predictionConstants();
    constants[c.name] = c.value;
    try {
      makePrediction(constants);
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("etaFused::PredictionBasedETA"), std::string::npos) << what;
      EXPECT_NE(what.find(c.name), std::string::npos) << what;
      EXPECT_NE(what.find(c.text), std::string::npos) << what;
    }
  }
}

}  // namespace
}  // namespace etaFused
