#include "tools/accuracy-report/HorizonBuckets.h"

#include <cstdio>

namespace lumo::accuracy {

int bucketIndex(double horizon_s) {
  // The first bucket is open at 0: a stop reached at the very moment of the forecast is behind.
  if (!(horizon_s > 0)) return -1;
  for (std::size_t i = 0; i < kHorizonBuckets.size(); ++i) {
    if (horizon_s < kHorizonBuckets[i].to_s) return static_cast<int>(i);
  }
  return -1;
}

bool insideWindow(const HorizonBucket& bucket, double error_s) {
  return bucket.has_window && error_s >= -bucket.early_s && error_s <= bucket.late_s;
}

std::string windowText(const HorizonBucket& bucket) {
  if (!bucket.has_window) return "-";
  char text[48];
  std::snprintf(text, sizeof text, "-%.0f/+%.0f s", bucket.early_s, bucket.late_s);
  return text;
}

}  // namespace lumo::accuracy
