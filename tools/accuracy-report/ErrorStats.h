// Summary figures of a set of signed forecast errors (seconds; error = true arrival − forecast
// arrival, positive when the bus came later than forecast).
#pragma once

#include <cstddef>
#include <vector>

#include "tools/accuracy-report/HorizonBuckets.h"

namespace lumo::accuracy {

// The p-quantile (0 ≤ p ≤ 1) of `sorted` (ascending), interpolated linearly between the two
// nearest ranks: rank p·(n − 1) counted from 0. NaN when `sorted` is empty.
double percentile(const std::vector<double>& sorted, double p);

struct ErrorSummary {
  std::size_t count = 0;
  double mae_s = 0;         // mean absolute error; NaN when count is 0
  double median_s = 0;      // of the signed error; NaN when count is 0
  double p90_s = 0;         // 90th percentile of the signed error; NaN when count is 0
  double inside_share = 0;  // share of errors inside the bucket's window, 0..1; NaN without
                            // a window or without errors
};

// Summarises `errors` (any order) against `bucket`'s window.
ErrorSummary summarize(std::vector<double> errors, const HorizonBucket& bucket);

}  // namespace lumo::accuracy
