// Degree/radian conversions shared by the geodesy sources (not part of the public interface).
#pragma once

#include <algorithm>

namespace gis::detail {

inline constexpr double kPi = 3.141592653589793;
inline constexpr double kMachineEpsilon = 2.220446049250313e-16;

inline double toRadians(double degrees) { return degrees * kPi / 180; }
inline double toDegrees(double radians) { return radians / kPi * 180; }

// Bearings are reported in (0, 360]: north is 360, never 0.
inline double toBearing(double radians) {
  double degrees = toDegrees(radians);
  return degrees > 0 ? degrees : degrees + 360;
}

// Rounding can push a cosine just past +-1 for identical or antipodal points; acos of that is NaN.
inline double clampUnit(double v) { return std::clamp(v, -1.0, 1.0); }
inline long double clampUnit(long double v) { return std::clamp(v, -1.0L, 1.0L); }

}  // namespace gis::detail
