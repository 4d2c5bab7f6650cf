// The horizon buckets of the accuracy report and the arrival window of each.
//
// Horizon: true arrival − the time the forecast was made, in seconds; only stops still ahead
// (horizon > 0) are judged. Buckets in minutes: (0, 3), then [3, 6), [6, 10), [10, 15), [15, 30);
// a horizon of exactly 3 min falls in 3-6 and so on, 30 min and more in none.
//
// Window: how much earlier or later than forecast the bus may arrive and still count as on time,
// on the signed error (true arrival − forecast arrival): inside when −early_s ≤ error ≤ late_s,
// both bounds included. The 15-30 min bucket has no window.
#pragma once

#include <array>
#include <string>

namespace lumo::accuracy {

struct HorizonBucket {
  const char* name;  // "0-3 min"
  double from_s;     // horizon range [from_s, to_s), seconds
  double to_s;
  bool has_window;
  double early_s;  // allowed early arrival, seconds, ≥ 0
  double late_s;   // allowed late arrival, seconds
};

inline constexpr std::array<HorizonBucket, 5> kHorizonBuckets = {{
    {"0-3 min", 0, 180, true, 30, 90},
    {"3-6 min", 180, 360, true, 60, 150},
    {"6-10 min", 360, 600, true, 60, 210},
    {"10-15 min", 600, 900, true, 90, 270},
    {"15-30 min", 900, 1800, false, 0, 0},
}};

// Index into kHorizonBuckets, or -1 for a stop not ahead (horizon ≤ 0), 30 min or more ahead, or
// a NaN horizon.
int bucketIndex(double horizon_s);

// Whether `error_s` lies inside the bucket's window; false for a bucket without one.
bool insideWindow(const HorizonBucket& bucket, double error_s);

// "-30/+90 s", or "-" for a bucket without a window.
std::string windowText(const HorizonBucket& bucket);

}  // namespace lumo::accuracy
