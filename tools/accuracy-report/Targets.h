// The accuracy targets of the fused forecast, judged per horizon bucket:
//  - in every bucket up to 15 min, at least 85 % of the fused forecasts inside the window;
//  - in every bucket from 3 min on, a fused MAE at least 25 % below the MAE of the timetable
//    shifted by the current delay (fused ≤ 0.75 × delay-shifted).
// A target that applies to a bucket without forecasts is missed.
#pragma once

#include <array>

#include "tools/accuracy-report/AccuracyComparison.h"
#include "tools/accuracy-report/ErrorStats.h"

namespace lumo::accuracy {

inline constexpr double kInsideShareTarget = 0.85;
inline constexpr double kMaeRatioTarget = 0.75;

struct BucketVerdict {
  bool window_applies = false;
  bool window_met = false;
  bool mae_applies = false;
  bool mae_met = false;
  // Every target that applies is met (true for a bucket without targets).
  bool met() const { return (!window_applies || window_met) && (!mae_applies || mae_met); }
};

// `bucket` indexes kHorizonBuckets; `summaries` are that bucket's, indexed by Method.
BucketVerdict judgeBucket(std::size_t bucket,
                          const std::array<ErrorSummary, kMethodCount>& summaries);

}  // namespace lumo::accuracy
