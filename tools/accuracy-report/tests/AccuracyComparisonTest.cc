// Matching forecast stops to the truth and judging the three methods on the same stops.
#include <gtest/gtest.h>

#include <sstream>

#include "tools/accuracy-report/AccuracyComparison.h"

namespace lumo::accuracy {
namespace {

constexpr std::int64_t kS = 1000000000;  // ns per second
constexpr std::int64_t kT0 = 1797206400 * kS;

// Journey J1 of vehicle BUS1 calls at S1..S4; it runs 60 s late from S2 on, 120 s at S4.
class AccuracyComparisonTest : public testing::Test {
 protected:
  AccuracyComparisonTest() {
    std::istringstream in(
        "date,datedvehiclejourneyref,vehicle,stopseq,stopref,aimedarrival,arrival,departure\n" +
        line(1, "S1", 0, 0) + line(2, "S2", 300, 360) + line(3, "S3", 600, 660) +
        line(4, "S4", 1200, 1320));
    truth_ = GroundTruth::read(in, "truth", "2026-12-14");
    for (int seq = 1; seq <= 4; ++seq) {
      const std::int64_t aimed[] = {0, 300, 600, 1200};
      timetable_.add("J1", seq, seq == 1 ? 0 : kT0 + aimed[seq - 1] * kS,
                     kT0 + aimed[seq - 1] * kS);
    }
    delays_.add("BUS1", kT0 + 100 * kS, "30");
    delays_.add("BUS1", kT0 + 200 * kS, "60");
    delays_.add("BUS1", kT0 + 200 * kS, "45");  // the same time, stored later: the newest
    delays_.finish();
  }
  static std::string line(int seq, const char* stop, std::int64_t aimed_s, std::int64_t true_s) {
    return "2026-12-14,J1,BUS1," + std::to_string(seq) + "," + stop + "," +
           std::to_string(kT0 + aimed_s * kS) + "," + std::to_string(kT0 + true_s * kS) + "," +
           std::to_string(kT0 + true_s * kS) + "\n";
  }
  static ForecastStop stop(const char* name, std::int64_t now_s, std::int64_t arrive_s,
                           const char* journey = "J1", const char* vehicle = "BUS1") {
    return {journey, vehicle, kT0 + now_s * kS, kT0 + (now_s + 2) * kS, name, kT0 + arrive_s * kS};
  }

  GroundTruth truth_;
  Timetable timetable_;
  VehicleDelays delays_;
};

TEST_F(AccuracyComparisonTest, JudgesTheThreeMethodsOnTheSameStops) {
  AccuracyComparison c(truth_, timetable_, delays_, 1000000);
  // Made at 250 s with the delay 45 s (row at 200 s): S2 truly 110 s ahead, S3 410 s, S4 1070 s.
  c.add(stop("S2", 250, 350));
  c.add(stop("S3", 250, 700));
  c.add(stop("S4", 250, 1300));
  EXPECT_EQ(c.counts().compared, 3u);
  const auto s = c.summaries();
  const auto fused = static_cast<std::size_t>(Method::kFused);
  const auto timetable = static_cast<std::size_t>(Method::kTimetable);
  const auto shifted = static_cast<std::size_t>(Method::kDelayShifted);
  ASSERT_EQ(s[0][fused].count, 1u);                // S2: 0-3 min
  EXPECT_DOUBLE_EQ(s[0][fused].median_s, 10);      // 360 − 350
  EXPECT_DOUBLE_EQ(s[0][timetable].median_s, 60);  // 360 − 300
  EXPECT_DOUBLE_EQ(s[0][shifted].median_s, 15);    // 360 − (300 + 45)
  ASSERT_EQ(s[2][fused].count, 1u);                // S3: 6-10 min
  EXPECT_DOUBLE_EQ(s[2][fused].median_s, -40);
  EXPECT_DOUBLE_EQ(s[2][shifted].median_s, 15);
  ASSERT_EQ(s[4][fused].count, 1u);  // S4: 15-30 min
  EXPECT_DOUBLE_EQ(s[4][timetable].median_s, 120);
  for (std::size_t m = 0; m < kMethodCount; ++m) EXPECT_EQ(s[1][m].count, 0u);
  EXPECT_DOUBLE_EQ(c.sortedForecastLags().front(), 2);
}

TEST_F(AccuracyComparisonTest, CountsTheStopsLeftOutByReason) {
  Timetable partial;  // S3 missing from the timetable
  partial.add("J1", 2, kT0 + 300 * kS, kT0 + 300 * kS);
  partial.add("J1", 4, kT0 + 1200 * kS, kT0 + 1200 * kS);
  VehicleDelays delays;
  delays.add("BUS1", kT0 + 100 * kS, "late");
  delays.add("BUS2", kT0 + 100 * kS, "0");
  delays.finish();
  AccuracyComparison c(truth_, partial, delays, 1000000);
  c.add(stop("S9", 250, 400));                // J1 never called at S9
  c.add(stop("S2", 250, 400, "J7"));          // nor did J7 run
  c.add(stop("S2", 360, 400));                // reached at 360: passed
  c.add(stop("S4", 100, 1400));               // 1220 s ahead: fine, but the delay reads not
  c.add(stop("S4", 0, 1400));                 // 1320 s ahead: no delay row by then
  c.add(stop("S3", 250, 700));                // no aimed time
  c.add(stop("S2", 100, 400, "J1", "BUS3"));  // BUS3 never reported
  c.add(stop("S1", -3000, 0));                // 50 min ahead
  const StopCounts& n = c.counts();
  EXPECT_EQ(n.read, 8u);
  EXPECT_EQ(n.no_truth, 2u);
  EXPECT_EQ(n.passed, 1u);
  EXPECT_EQ(n.bad_delay, 1u);
  EXPECT_EQ(n.no_delay_row, 2u);
  EXPECT_EQ(n.no_timetable, 1u);
  EXPECT_EQ(n.beyond, 1u);
  EXPECT_EQ(n.compared, 0u);
}

}  // namespace
}  // namespace lumo::accuracy
