// Spherical (great-arc) geodesy on the mean-radius sphere of an ellipsoid.
//
// Angles at this interface are degrees, distances metres. Bearings are clockwise from north in
// (0, 360]. Every function is pure and may be called from any thread. Bad input (NaN, infinities)
// gives NaN results; nothing throws.
#pragma once

#include <utility>

#include "lib/geodesy/Datum.h"
#include "lib/geodesy/Point.h"

namespace gis {

// Equirectangular approximation of the distance from a to z.
dec_t equiRectangularDistance(const datum_t& datum, const point2d_t<double>& a,
                              const point2d_t<double>& z);

// Great-circle distance from a to z (spherical law of cosines, whose rounding floor is a few
// millimetres). Identical points give 0, nearly identical ones a few millimetres, never NaN.
dec_t greatArcDistance(const datum_t& datum, const point2d_t<double>& a,
                       const point2d_t<double>& z);

// Haversine distance with heights: along the sphere raised to the lower height, combined with the
// height difference.
dec_t harversine(const datum_t& datum, const point3d_t<double>& a, const point3d_t<double>& z);

// Initial bearing from a to z, in (0, 360]; identical points give 360.
dec_t bearing(const point2d_t<double>& a, const point2d_t<double>& z);

// Destination `distance` metres from a along the great circle with initial bearing `brng`, with the
// final bearing there. The longitude is not brought back into [-180, 180].
std::pair<point2d_t<double>, dec_t> greatArcDirect(const datum_t& datum, const point2d_t<double>& a,
                                                   dec_t brng, dec_t distance);
point2d_t<double> greatArcDirectPoint(const datum_t& datum, const point2d_t<double>& a, dec_t brng,
                                      dec_t distance);

// The point halfway along the great circle from a to z.
point2d_t<double> greatArcMidPoint(const point2d_t<double>& a, const point2d_t<double>& z);

// The point at fraction f (0 at a, 1 at z) of the great circle from a to z. Identical points give
// a; antipodal points have no defined great circle and give NaN.
point2d_t<double> greatArcIntermediatePoint(const point2d_t<double>& a, const point2d_t<double>& z,
                                            dec_t f);

// Signed distance of a point from a path: bng1 is the bearing of the path at its start, bng2 the
// bearing from the start to the point and dist the distance from the start to the point.
dec_t greatArcCrossTrackError(const datum_t& datum, dec_t bng1, dec_t bng2, dec_t dist);

// Distance along a path from its start to the foot of a point: dist1 is the distance from the start
// to the point, dist2 the point's cross-track distance (greatArcCrossTrackError). Never negative.
dec_t greatArcAlongTrackDistance(const datum_t& datum, dec_t dist1, dec_t dist2);

// Intersection of the great circle through a1 with bearing b1 and the one through a2 with bearing
// b2. Identical start points give a1; coinciding circles give (+inf, +inf); an ambiguous
// intersection gives (NaN, NaN).
point2d_t<double> greatArcIntersection(const point2d_t<double>& a1, dec_t b1,
                                       const point2d_t<double>& a2, dec_t b2);

}  // namespace gis
