// A vehicle driving a long synthetic line through the measured-record operator, as the bus
// positions of the projection road reach it: noisy offsets every 10 s.
#include <gtest/gtest.h>

#include <random>
#include <string>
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

}  // namespace
}  // namespace etaFused
