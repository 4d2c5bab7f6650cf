// Vincenty's direct and inverse solutions of the geodesic problem on an ellipsoid.
//
// Angles are degrees, distances metres, bearings clockwise from north in (0, 360]. Pure functions;
// any thread may call them. Nothing throws: bad input (NaN, infinities) gives NaN results.
#pragma once

#include <utility>

#include "lib/geodesy/Datum.h"
#include "lib/geodesy/Point.h"

namespace gis {

// The point `distance` metres from a along the geodesic that leaves a with initial bearing
// `bearing`, with the geodesic's bearing at that point. The longitude is in [-180, 180).
std::pair<point2d_t<double>, dec_t> vincentyDirect(const datum_t& datum, const point2d_t<double>& a,
                                                   dec_t bearing, dec_t distance);

// The geodesic from a to z: (distance, (initial bearing at a, final bearing at z)). Identical
// points give (0, (0, 0)).
//
// Near-antipodal points may not converge within 999 iterations; the result is then
// (NaN, (NaN, NaN)) rather than the figure of the last iteration, which can be wrong by kilometres.
// Callers that need an answer there use vincentyInverseBisection.
std::pair<dec_t, std::pair<dec_t, dec_t>> vincentyInverse(const datum_t& datum,
                                                          const point2d_t<double>& a,
                                                          const point2d_t<double>& z);

// The same result as vincentyInverse, found by bracketing the roots of Vincenty's longitude
// equation instead of iterating it, so that it converges for every pair of finite points,
// near-antipodal ones included; where several geodesics join the points it gives the shortest.
// About a hundred times slower than vincentyInverse: use it as its fallback.
std::pair<dec_t, std::pair<dec_t, dec_t>> vincentyInverseBisection(const datum_t& datum,
                                                                   const point2d_t<double>& a,
                                                                   const point2d_t<double>& z);

}  // namespace gis
