// A vehicle driving a long synthetic line through the measured-record operator, as the bus
// positions of the projection road reach it: noisy offsets every 10 s.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "operators/eta/eta-measured/EtaMeasuredRecord.h"
#include "operators/eta/eta-measured/tests/LineFixture.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace etaFused {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaRecord;
using FLQ::testing::OperatorHarness;

TEST(MeasuredStream, VehicleDrivingASyntheticLine) {
  auto h =
      OperatorHarness::of<EtaMeasuredRecord>({.name = "etaFused::EtaMeasuredRecord",
                                              .constants = {{"methodId", "1"}, {"expire", "600"}},
                                              .inputs = 3});
  // 1,000 vertices about 15 m apart; 20 stops on every 50th vertex from the first, the last one
  // on the last vertex.
  const FLQ::list<FLQ::uint32> words = testing::lineShape(1000, 15);
  std::vector<std::pair<std::string, double>> stops;
  for (int s = 0; s < 20; ++s) {
    const FLQ::uint64 vertex = s == 19 ? 999 : 50 * s;
    stops.emplace_back("S" + std::to_string(s), GIS::shapeOffsetAt(words, vertex));
  }
  const double length = stops.back().second;
  h->push(testing::stopList("L", 4, 100, stops), 0);
  h->push(testing::shapeRecord("L", 4, 100, words), 1);

  constexpr double kSpeed = 8;  // m/s
  constexpr FLQ::int64 kStart = 1700000000;
  std::mt19937 random(11);
  std::uniform_real_distribution<double> noise(-5, 5);
  for (FLQ::int64 elapsed = 0; kSpeed * elapsed <= length + 40; elapsed += 10) {
    const double offset = std::max(0.0, kSpeed * elapsed + noise(random));
    h->push(testing::position("bus", "L", 4, 100, offset, FLQ::timestamp(kStart + elapsed, 0)), 2);
  }

  const std::vector<EtaRecord> out = h->tuples<EtaRecord>(0);
  ASSERT_EQ(out.size(), stops.size() - 1);
  for (std::size_t i = 0; i < out.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(out[i].beginStop, FLQ::ustring(stops[i].first));
    EXPECT_EQ(out[i].endStop, FLQ::ustring(stops[i + 1].first));
    EXPECT_NEAR(out[i].beginTime.getTimeInSeconds(), kStart + stops[i].second / kSpeed, 2.0);
    EXPECT_NEAR(out[i].endTime.getTimeInSeconds(), kStart + stops[i + 1].second / kSpeed, 2.0);
  }
}

// Eight vehicles on one line, each on a thread of its own, under multiThreadedOnInputs: every
// vehicle gets exactly its own chain of records. Without the operator's lock the threads would
// share the position being handled and the record being built, and the track and segment maps.
TEST(MeasuredStream, VehiclesOnSeveralThreads) {
  auto h =
      OperatorHarness::of<EtaMeasuredRecord>({.name = "etaFused::EtaMeasuredRecord",
                                              .constants = {{"methodId", "1"}, {"expire", "600"}},
                                              .inputs = 3,
                                              .multiThreadedOnInputs = true});
  const FLQ::list<FLQ::uint32> words = testing::lineShape(400, 15);
  std::vector<std::pair<std::string, double>> stops;
  for (int s = 0; s < 20; ++s) {
    stops.emplace_back("S" + std::to_string(s), GIS::shapeOffsetAt(words, 20 * s));
  }
  h->push(testing::stopList("L", 4, 100, stops), 0);
  h->push(testing::shapeRecord("L", 4, 100, words), 1);

  constexpr int kVehicles = 8;
  constexpr int kLaps = 5;
  constexpr double kSpeed = 4;  // m/s, a position every 2 s
  const double length = stops.back().second;
  std::vector<std::thread> threads;
  for (int k = 0; k < kVehicles; ++k) {
    threads.emplace_back([&, k] {
      const std::string vehicle = "bus" + std::to_string(k);
      FLQ::int64 time = 1700000000 + 100000 * k;
      for (int lap = 0; lap < kLaps; ++lap) {
        for (double offset = 0; offset <= length + 10; offset += 2 * kSpeed, time += 2) {
          h->push(testing::position(vehicle, "L", 4, 100, offset, FLQ::timestamp(time, 0)), 2);
        }
        time += 600;
      }
    });
  }
  for (auto& t : threads) t.join();

  std::vector<std::vector<std::string>> links(kVehicles);
  for (const EtaRecord& r : h->tuples<EtaRecord>(0)) {
    const int k = r.datedVehicleJourneyRef.toUTF8().back() - '0';
    ASSERT_GE(k, 0);
    ASSERT_LT(k, kVehicles);
    const FLQ::int64 base = 1700000000 + 100000 * k;
    EXPECT_GE(r.beginTime.getSeconds(), base) << r.toString();
    EXPECT_LT(r.endTime.getSeconds(), base + 100000) << r.toString();
    links[k].push_back(r.beginStop.toUTF8() + "-" + r.endStop.toUTF8());
  }
  std::vector<std::string> lap;
  for (std::size_t s = 0; s + 1 < stops.size(); ++s) {
    lap.push_back(stops[s].first + "-" + stops[s + 1].first);
  }
  std::vector<std::string> expected;
  for (int i = 0; i < kLaps; ++i) expected.insert(expected.end(), lap.begin(), lap.end());
  for (int k = 0; k < kVehicles; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(links[k], expected);
  }
  EXPECT_FALSE(h->failed());
}

}  // namespace
}  // namespace etaFused
