// Horizon buckets, arrival windows, percentiles and the target verdicts.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/accuracy-report/ErrorStats.h"
#include "tools/accuracy-report/HorizonBuckets.h"
#include "tools/accuracy-report/Targets.h"

namespace lumo::accuracy {
namespace {

// A horizon is in seconds; -1 means no bucket (zero or less, 30 min or more, or NaN). Each lower
// edge is inclusive and each upper edge exclusive, so 180 falls into bucket 1.
TEST(HorizonBuckets, EdgesBelongToTheLaterBucket) {
  struct Case {
    double horizon_s;
    int bucket;
  };
  const Case cases[] = {{-5, -1},   {0, -1},     {0.001, 0}, {179.9, 0}, {180, 1},
                        {359.9, 1}, {360, 2},    {599.9, 2}, {600, 3},   {899.9, 3},
                        {900, 4},   {1799.9, 4}, {1800, -1}, {7200, -1}, {NAN, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.horizon_s);
    EXPECT_EQ(bucketIndex(c.horizon_s), c.bucket);
  }
}

// A window's early bound is smaller than its late bound, and both bounds count as inside. Bucket 4
// has no window, so even an error of 0 is outside it.
TEST(HorizonBuckets, WindowBoundsAreIncludedAndAsymmetric) {
  struct Case {
    int bucket;
    double error_s;
    bool inside;
  };
  const Case cases[] = {
      {0, -30, true},  {0, -30.1, false}, {0, 90, true},  {0, 90.1, false}, {0, 0, true},
      {1, -60, true},  {1, -61, false},   {1, 150, true}, {1, 151, false},  {2, -60, true},
      {2, 210, true},  {2, 211, false},   {3, -90, true}, {3, -91, false},  {3, 270, true},
      {3, 271, false}, {4, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bucket) + " " + std::to_string(c.error_s));
    EXPECT_EQ(insideWindow(kHorizonBuckets[c.bucket], c.error_s), c.inside);
  }
  EXPECT_EQ(windowText(kHorizonBuckets[0]), "-30/+90 s");
  EXPECT_EQ(windowText(kHorizonBuckets[4]), "-");
}

// The rank is p × (n − 1), read between the two neighbouring sorted values. A single value is
// returned for every p, and an empty input gives NaN.
TEST(ErrorStats, PercentileInterpolatesBetweenRanks) {
  const std::vector<double> v = {-10, 0, 10, 20, 100};
  EXPECT_DOUBLE_EQ(percentile(v, 0.5), 10);
  EXPECT_DOUBLE_EQ(percentile(v, 0.9), 68);  // rank 3.6: 20 + 0.6 × 80
  EXPECT_DOUBLE_EQ(percentile(v, 0), -10);
  EXPECT_DOUBLE_EQ(percentile(v, 1), 100);
  EXPECT_DOUBLE_EQ(percentile({7}, 0.9), 7);
  EXPECT_DOUBLE_EQ(percentile({1, 2}, 0.5), 1.5);
  EXPECT_TRUE(std::isnan(percentile({}, 0.5)));
}

// summarize sorts its input itself. Sorted, it is -31, -20, 0, 10, 91, so the median is 0 and rank
// 3.6 gives the p90. Three of the five errors are inside, a share of 0.6.
TEST(ErrorStats, SummaryOfSignedErrors) {
  // Unsorted on purpose; two errors lie outside the 0-3 min window (-31 early, +91 late).
  const ErrorSummary s = summarize({91, -31, 0, 10, -20}, kHorizonBuckets[0]);
  EXPECT_EQ(s.count, 5u);
  EXPECT_DOUBLE_EQ(s.mae_s, (91 + 31 + 0 + 10 + 20) / 5.0);
  EXPECT_DOUBLE_EQ(s.median_s, 0);
  EXPECT_DOUBLE_EQ(s.p90_s, 10 + 0.6 * 81);
  EXPECT_DOUBLE_EQ(s.inside_share, 0.6);

  // Without a window the inside share is NaN, and with no errors the MAE is NaN too.
  const ErrorSummary far = summarize({5}, kHorizonBuckets[4]);
  EXPECT_TRUE(std::isnan(far.inside_share));
  const ErrorSummary none = summarize({}, kHorizonBuckets[1]);
  EXPECT_EQ(none.count, 0u);
  EXPECT_TRUE(std::isnan(none.mae_s));
}

// Every method gets the same count n, so n = 0 makes a bucket without forecasts. Index 0 carries
// the inside share and fused MAE, and index 2 the baseline MAE.
std::array<ErrorSummary, kMethodCount> figures(std::size_t n, double inside, double fused_mae,
                                               double shifted_mae) {
  std::array<ErrorSummary, kMethodCount> s{};
  for (auto& m : s) m.count = n;
  s[0].inside_share = inside;
  s[0].mae_s = fused_mae;
  s[2].mae_s = shifted_mae;
  return s;
}

TEST(Targets, WhichTargetsApplyAndWhenTheyAreMet) {
  struct Case {
    const char* name;
    std::size_t bucket;
    std::array<ErrorSummary, kMethodCount> s;
    bool window_applies, mae_applies, met;
  };
  // The bound cases hit the targets exactly: a share of 0.85 meets, and 30 against 40 is exactly
  // 0.75. The last case shows that a target that applies to an empty bucket is missed, with all
  // figures NaN.
  const Case cases[] = {
      {"0-3 min: window only, MAE ignored", 0, figures(10, 0.85, 50, 10), true, false, true},
      {"0-3 min: window just missed", 0, figures(10, 0.849, 1, 10), true, false, false},
      {"3-6 min: both met at the bounds", 1, figures(10, 0.85, 30, 40), true, true, true},
      {"6-10 min: MAE only 20 % better", 2, figures(10, 0.9, 32, 40), true, true, false},
      {"10-15 min: window missed", 3, figures(10, 0.5, 10, 40), true, true, false},
      {"15-30 min: MAE only", 4, figures(10, NAN, 30, 40), false, true, true},
      {"15-30 min: MAE missed", 4, figures(10, NAN, 31, 40), false, true, false},
      {"3-6 min without forecasts", 1, figures(0, NAN, NAN, NAN), true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BucketVerdict v = judgeBucket(c.bucket, c.s);
    EXPECT_EQ(v.window_applies, c.window_applies);
    EXPECT_EQ(v.mae_applies, c.mae_applies);
    EXPECT_EQ(v.met(), c.met);
  }
}

}  // namespace
}  // namespace lumo::accuracy
