// The inverse geodesic problem as the binding solves it: Vincenty's iteration, and where that does
// not converge (near-antipodal points), the bisection solution of the same equation. Only NaN or
// infinite coordinates give NaN. Internal to the binding.
#pragma once

#include <cmath>
#include <utility>

#include "lib/geodesy/Vincenty.h"

namespace GIS::detail {

inline std::pair<gis::dec_t, std::pair<gis::dec_t, gis::dec_t>> solveInverse(
    const gis::datum_t& datum, const gis::point2d_t<double>& a, const gis::point2d_t<double>& z) {
  auto result = gis::vincentyInverse(datum, a, z);
  if (std::isnan(result.first)) result = gis::vincentyInverseBisection(datum, a, z);
  return result;
}

}  // namespace GIS::detail
