/*
 * Turns one horizon bucket's fused and delay-shifted summaries into a verdict: which of the two
 * targets apply to that bucket, and whether the fused figures meet each.
 */
#include "tools/accuracy-report/Targets.h"

namespace lumo::accuracy {

BucketVerdict judgeBucket(std::size_t bucket,
                          const std::array<ErrorSummary, kMethodCount>& summaries) {
  const HorizonBucket& b = kHorizonBuckets[bucket];
  const ErrorSummary& fused = summaries[static_cast<std::size_t>(Method::kFused)];
  const ErrorSummary& shifted = summaries[static_cast<std::size_t>(Method::kDelayShifted)];
  BucketVerdict v;
  v.window_applies = b.has_window && b.to_s <= 900;
  v.window_met = fused.count > 0 && fused.inside_share >= kInsideShareTarget;
  v.mae_applies = b.from_s >= 180;
  // Example: a fused MAE of 30 s against 40 s delay-shifted meets the target (30 ≤ 0.75 × 40),
  // while 31 s misses it.
  v.mae_met = fused.count > 0 && fused.mae_s <= kMaeRatioTarget * shifted.mae_s;
  return v;
}

}  // namespace lumo::accuracy
