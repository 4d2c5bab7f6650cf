// The prediction operator against a second forecast registry fed the same inputs, across a change
// of shape, and with positions arriving on several threads at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lib/forecast/AllJourneys.h"
#include "operators/eta/eta-prediction/tests/PredictionFixture.h"

namespace etaFused {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaRecord;
using testing::feed;
using testing::fiveStops;
using testing::Line;
using testing::makePrediction;

// Ten stops 100 m apart, milestones every 25 m, three trajectories of 6 to 10 m/s.
Line tenStops() {
  Line line;
  line.pattern = "LINE-4";
  for (int i = 0; i < 10; ++i) {
    line.stopIds.push_back("stop-" + std::to_string(i));
    line.stopOffsets.push_back(100.0 * i);
  }
  for (int m = 0; m <= 36; ++m) line.milestones.push_back(25.0 * m);
  for (int k = 0; k < 3; ++k) {
    std::vector<int> run;
    for (int m = 0; m <= 36; ++m) run.push_back(m * 25 / (6 + 2 * k) + (m > 12 ? 20 : 0));
    line.trajectories.push_back(run);
  }
  return line;
}

TEST(PredictionLibrary, RecordsAreThoseOfTheLibrarysForecasts) {
  const Line line = tenStops();
  auto h = makePrediction();
  feed(*h, line);

  AllJourneys reference;
  reference.initialize("KernelRegression", {}, {1.0}, "arrival", 100, "random");
  reference.read_milestones(line.pattern, line.version, line.id, line.milestones);
  for (const auto& run : line.trajectories) {
    reference.read_history(line.pattern, line.version, line.id, 0, run);
  }
  reference.read_bus_stops(line.pattern, line.version, line.id, line.stopIds, line.stopOffsets);

  std::vector<EtaRecord> expected;
  for (int j = 0; j < 12; ++j) {
    const auto p = line.position("bus-1", 10 + 70.0 * j, 1700000000 + 10 * j);
    h->push(p, 0);
    const Forecast* f =
        reference.update(line.pattern, "bus-1", VehicleJourneyRef("DVJ-bus-1", "2026-12-13"),
                         line.version, line.id, 0, p.offset, p.time.getSeconds(), p.max_error);
    ASSERT_NE(f, nullptr);
    for (std::size_t i = f->_first_index; i + 1 < f->_forecast.size(); ++i) {
      EtaRecord r;
      r.datedVehicleJourneyRef = p.datedVehicleJourneyRef;
      r.journeyPatternRef = p.journeyPatternRef;
      r.journeyShapeInJourneyPattern_ID = p.journeyShapeInJourneyPattern_ID;
      r.shapeVersionTime = p.shapeVersionTime;
      r.methodId = 2;
      r.beginStop = f->_forecast[i]._stopID;
      r.endStop = f->_forecast[i + 1]._stopID;
      r.beginTime = FLQ::timestamp(f->_forecast[i]._time, 0, 0);
      r.endTime = FLQ::timestamp(f->_forecast[i + 1]._time, 0, 0);
      r.expire = 1200;
      r.confidence = static_cast<float>(f->_confidence);
      expected.push_back(r);
    }
  }
  const std::vector<EtaRecord> out = h->tuples<EtaRecord>(0);
  EXPECT_GT(out.size(), 40u);
  EXPECT_EQ(out, expected);
}

// The milestones and trajectories of a new shape can arrive before its stops: until those come,
// no record names a stop of the old shape.
TEST(PredictionLibrary, NewShapeBeforeItsStopsNamesNoOldStop) {
  const Line old_shape = fiveStops();
  Line new_shape = fiveStops();
  new_shape.id = 8;
  new_shape.version = 200;
  for (auto& id : new_shape.stopIds) id = "new-" + id;
  auto h = makePrediction();
  feed(*h, old_shape);
  h->push(old_shape.position("V", 50, 1000), 0);
  ASSERT_FALSE(h->tuples<EtaRecord>(0).empty());
  h->clearOutput();

  feed(*h, new_shape, false);
  h->push(new_shape.position("V", 60, 2000), 0);
  h->push(new_shape.position("V", 120, 2010), 0);
  EXPECT_TRUE(h->tuples<EtaRecord>(0).empty());

  h->push(new_shape.stops(), 3);
  h->push(new_shape.position("V", 150, 2020), 0);
  const std::vector<EtaRecord> out = h->tuples<EtaRecord>(0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].beginStop, FLQ::ustring("new-s2"));
  EXPECT_EQ(out[0].journeyShapeInJourneyPattern_ID, 8);
}

// Four threads of positions on one pattern: each record is made of the forecast of its own
// position. Vehicle k drives between stops k and k + 1 on a clock of its own, so a record made of
// another vehicle's forecast would start at another stop or lie at another time.
TEST(PredictionLibrary, PositionsOnSeveralThreads) {
  const Line line = tenStops();
  auto h = makePrediction(testing::predictionConstants(), true);
  feed(*h, line);
  constexpr int kVehicles = 4;
  constexpr int kPositions = 200;
  auto base = [](int k) { return FLQ::int64{1700000000} + 100000 * k; };
  std::vector<std::thread> threads;
  for (int k = 0; k < kVehicles; ++k) {
    threads.emplace_back([&, k] {
      for (int j = 0; j < kPositions; ++j) {
        h->push(line.position("bus-" + std::to_string(k), 100.0 * k + 10 + 80.0 * j / kPositions,
                              base(k) + j),
                0);
      }
    });
  }
  for (auto& t : threads) t.join();

  std::vector<int> count(kVehicles, 0);
  for (const EtaRecord& r : h->tuples<EtaRecord>(0)) {
    const int k = r.datedVehicleJourneyRef.toUTF8().back() - '0';
    ASSERT_GE(k, 0);
    ASSERT_LT(k, kVehicles);
    ++count[k];
    const int begin = std::stoi(r.beginStop.toUTF8().substr(5));
    EXPECT_GE(begin, k + 1) << r.toString();
    EXPECT_EQ(std::stoi(r.endStop.toUTF8().substr(5)), begin + 1) << r.toString();
    EXPECT_GE(r.beginTime.getSeconds(), base(k)) << r.toString();
    EXPECT_LT(r.endTime.getSeconds(), base(k) + 1000) << r.toString();
  }
  for (int k = 0; k < kVehicles; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(count[k], kPositions * (8 - k));
  }
}

}  // namespace
}  // namespace etaFused
