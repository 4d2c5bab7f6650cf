/*
 * Computes the report's summary figures for one set of signed errors. summarize() sorts its own
 * copy, then takes the mean absolute error and the share inside the bucket's window in one pass.
 * It gets the median and the 90th percentile from percentile(), which requires that ascending
 * order.
 */
#include "tools/accuracy-report/ErrorStats.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lumo::accuracy {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return kNaN;
  // With n = 5 and p = 0.9, the rank is 3.6, so the result is sorted[3] + 0.6·(sorted[4] −
  // sorted[3]); with n = 1 the rank is 0.
  const double rank = p * static_cast<double>(sorted.size() - 1);
  const auto below = static_cast<std::size_t>(std::floor(rank));
  // Clamps `above` at the last index, for p = 1 or a single value.
  const std::size_t above = std::min(below + 1, sorted.size() - 1);
  return sorted[below] + (rank - static_cast<double>(below)) * (sorted[above] - sorted[below]);
}

ErrorSummary summarize(std::vector<double> errors, const HorizonBucket& bucket) {
  ErrorSummary s;
  s.count = errors.size();
  if (errors.empty()) {
    s.mae_s = s.median_s = s.p90_s = s.inside_share = kNaN;
    return s;
  }
  // percentile() needs ascending order; the vector is this function's own copy.
  std::sort(errors.begin(), errors.end());
  double absolute = 0;
  std::size_t inside = 0;
  for (double e : errors) {
    absolute += std::fabs(e);
    if (insideWindow(bucket, e)) ++inside;
  }
  const auto n = static_cast<double>(errors.size());
  s.mae_s = absolute / n;
  s.median_s = percentile(errors, 0.5);
  s.p90_s = percentile(errors, 0.9);
  // Without a window the share is NaN, not 0, so the report prints "-".
  s.inside_share = bucket.has_window ? static_cast<double>(inside) / n : kNaN;
  return s;
}

}  // namespace lumo::accuracy
