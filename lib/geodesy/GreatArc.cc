/*
 * Spherical geodesy on the sphere of the datum's mean radius m: distances, bearings, direct and
 * intermediate points, cross- and along-track distances, and the intersection of two great
 * circles. Each function converts degrees to radians, works in radians and converts results back.
 * Angular distances are arc lengths divided by m. Every argument to acos or asin passes through
 * clampUnit, so rounding cannot make it NaN.
 */
#include "lib/geodesy/GreatArc.h"

#include <cmath>
#include <limits>

#include "lib/geodesy/Angles.h"

namespace gis {

using detail::clampUnit;
using detail::kPi;
using detail::toDegrees;
using detail::toRadians;

namespace {

// Brings an angle in radians into [-pi, pi): add pi, remainder modulo 2 pi, subtract pi.
double wrapPi(double angle) {
  double r = std::fmod(angle + kPi, 2 * kPi);
  // fmod keeps the sign of its argument, so negative angles need the extra 2 pi. For example, 4
  // rad becomes 4 + pi mod 2 pi - pi ≈ -2.28.
  if (r < 0) r += 2 * kPi;
  return r - kPi;
}

// Central angle between two points by the law of cosines, in extended precision.
long double centralAngle(double phi1, double lambda1, double phi2, double lambda2) {
  // The longitude difference is taken in long double, so the cosine of small separations keeps
  // more digits.
  const long double p1 = phi1, p2 = phi2, dl = static_cast<long double>(lambda2) - lambda1;
  return std::acos(
      clampUnit(std::sin(p1) * std::sin(p2) + std::cos(p1) * std::cos(p2) * std::cos(dl)));
}

}  // namespace

dec_t equiRectangularDistance(const datum_t& datum, const point2d_t<double>& a,
                              const point2d_t<double>& z) {
  const double pa = toRadians(a.y), pz = toRadians(z.y);
  // The longitude difference is scaled by the cosine of the mean latitude and treated as a plane
  // distance with the latitude difference.
  const double x = (toRadians(a.x) - toRadians(z.x)) * std::cos((pa + pz) / 2);
  const double y = pa - pz;
  return std::sqrt(x * x + y * y) * datum.m;
}

dec_t greatArcDistance(const datum_t& datum, const point2d_t<double>& a,
                       const point2d_t<double>& z) {
  // The law of cosines cannot resolve below a few millimetres; one point must still give 0.
  if (a == z) return 0;
  return static_cast<dec_t>(
      centralAngle(toRadians(a.y), toRadians(a.x), toRadians(z.y), toRadians(z.x)) * datum.m);
}

dec_t harversine(const datum_t& datum, const point3d_t<double>& a, const point3d_t<double>& z) {
  const double p1 = toRadians(a.y), p2 = toRadians(z.y);
  const double s_phi = std::sin((p2 - p1) / 2);
  const double s_lambda = std::sin((toRadians(z.x) - toRadians(a.x)) / 2);
  // Rounding can lift h a hair above 1 for antipodal points; sqrt(1 - h) would then be NaN.
  const double h =
      std::clamp(s_phi * s_phi + std::cos(p1) * std::cos(p2) * s_lambda * s_lambda, 0.0, 1.0);
  const double c = 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
  // At equal heights the arc lies on the sphere raised to that height. Otherwise the arc at the
  // lower height and the height difference form the two legs of a right triangle.
  if (a.z == z.z) return c * (datum.m + a.z);
  const double low = std::min(a.z, z.z);
  const double along = c * (datum.m + low);
  return std::sqrt(along * along + (z.z - a.z) * (z.z - a.z));
}

dec_t bearing(const point2d_t<double>& a, const point2d_t<double>& z) {
  const double p1 = toRadians(a.y), p2 = toRadians(z.y);
  const double dl = toRadians(z.x) - toRadians(a.x);
  // atan2 gives (-pi, pi], and toBearing adds 360 to values at or below 0, so due north and
  // identical points give 360.
  return detail::toBearing(
      std::atan2(std::sin(dl) * std::cos(p2),
                 std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dl)));
}

point2d_t<double> greatArcDirectPoint(const datum_t& datum, const point2d_t<double>& a, dec_t brng,
                                      dec_t distance) {
  const double p1 = toRadians(a.y), l1 = toRadians(a.x);
  const double theta = toRadians(brng), delta = distance / datum.m;
  const double p2 = std::asin(
      clampUnit(std::sin(p1) * std::cos(delta) + std::cos(p1) * std::sin(delta) * std::cos(theta)));
  const double l2 = l1 + std::atan2(std::sin(theta) * std::sin(delta) * std::cos(p1),
                                    std::cos(delta) - std::sin(p1) * std::sin(p2));
  return point2d_t<double>(toDegrees(p2), toDegrees(l2));
}

std::pair<point2d_t<double>, dec_t> greatArcDirect(const datum_t& datum, const point2d_t<double>& a,
                                                   dec_t brng, dec_t distance) {
  const point2d_t<double> destination = greatArcDirectPoint(datum, a, brng, distance);
  // The final bearing is the bearing from the destination back to a, reversed. A back bearing of
  // 270 gives 450, which becomes 90.
  double final_bearing = bearing(destination, a) + 180;
  if (final_bearing > 360) final_bearing -= 360;
  return {destination, final_bearing};
}

point2d_t<double> greatArcMidPoint(const point2d_t<double>& a, const point2d_t<double>& z) {
  const double p1 = toRadians(a.y), l1 = toRadians(a.x), p2 = toRadians(z.y);
  const double dl = toRadians(z.x) - l1;
  const double bx = std::cos(p2) * std::cos(dl), by = std::cos(p2) * std::sin(dl);
  const double pm = std::atan2(std::sin(p1) + std::sin(p2),
                               std::sqrt((std::cos(p1) + bx) * (std::cos(p1) + bx) + by * by));
  const double lm = l1 + std::atan2(by, std::cos(p1) + bx);
  return point2d_t<double>(toDegrees(pm), toDegrees(lm));
}

point2d_t<double> greatArcIntermediatePoint(const point2d_t<double>& a, const point2d_t<double>& z,
                                            dec_t f) {
  // Between identical points every fraction is the point itself; the formula would divide by 0.
  if (a == z) return a;
  const double p1 = toRadians(a.y), l1 = toRadians(a.x), p2 = toRadians(z.y), l2 = toRadians(z.x);
  const double delta = static_cast<double>(centralAngle(p1, l1, p2, l2));
  // delta can still be 0 for distinct points that lie closer than acos can resolve; sin(delta)
  // would then divide by zero.
  if (delta == 0) return a;
  // These weights give A = 1 and B = 0 at f = 0, and A = 0 and B = 1 at f = 1, so the ends are a
  // and z.
  const double A = std::sin((1 - f) * delta) / std::sin(delta);
  const double B = std::sin(f * delta) / std::sin(delta);
  const double x = A * std::cos(p1) * std::cos(l1) + B * std::cos(p2) * std::cos(l2);
  const double y = A * std::cos(p1) * std::sin(l1) + B * std::cos(p2) * std::sin(l2);
  const double zc = A * std::sin(p1) + B * std::sin(p2);
  return point2d_t<double>(toDegrees(std::atan2(zc, std::sqrt(x * x + y * y))),
                           toDegrees(std::atan2(y, x)));
}

dec_t greatArcCrossTrackError(const datum_t& datum, dec_t bng1, dec_t bng2, dec_t dist) {
  // asin(sin(d13) sin(t13 - t12)) · m, with distance as angle dist / m. The sign follows which
  // side of the path the point lies on.
  return std::asin(clampUnit(std::sin(toRadians(bng2 - bng1)) * std::sin(dist / datum.m))) *
         datum.m;
}

dec_t greatArcAlongTrackDistance(const datum_t& datum, dec_t dist1, dec_t dist2) {
  // cos(d13) = cos(dat) cos(dxt) on the sphere, so the along-track angle takes the quotient.
  return std::acos(clampUnit(std::cos(dist1 / datum.m) / std::cos(dist2 / datum.m))) * datum.m;
}

point2d_t<double> greatArcIntersection(const point2d_t<double>& a1, dec_t b1,
                                       const point2d_t<double>& a2, dec_t b2) {
  const double p1 = toRadians(a1.y), l1 = toRadians(a1.x);
  const double p2 = toRadians(a2.y), l2 = toRadians(a2.x);
  const double dp = p2 - p1, dl = l2 - l1;
  const double h = std::sin(dp / 2) * std::sin(dp / 2) +
                   std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
  const double d12 = 2 * std::atan2(std::sqrt(h), std::sqrt(1 - h));
  // Start points closer than machine epsilon leave no line between them to measure the angles
  // from.
  if (d12 < detail::kMachineEpsilon) return point2d_t<double>(toDegrees(p1), toDegrees(l1));

  const double ta = std::acos(
      clampUnit((std::sin(p2) - std::sin(p1) * std::cos(d12)) / (std::sin(d12) * std::cos(p1))));
  const double tb = std::acos(
      clampUnit((std::sin(p1) - std::sin(p2) * std::cos(d12)) / (std::sin(d12) * std::cos(p2))));
  // Which of the two acos results is the bearing from a1 to a2 depends on whether a2 lies east of
  // a1.
  const bool eastward = std::sin(dl) > 0;
  const double t12 = eastward ? ta : 2 * kPi - ta;
  const double t21 = eastward ? 2 * kPi - tb : tb;
  const double t13 = toRadians(b1), t23 = toRadians(b2);
  // These are the triangle angles at a1 and a2 between the given bearing and the line joining the
  // two start points.
  const double al1 = wrapPi(t13 - t12), al2 = wrapPi(t21 - t23);

  if (std::sin(al1) == 0 && al2 == 0) {
    const double inf = std::numeric_limits<double>::infinity();
    return point2d_t<double>(inf, inf);
  }
  // Angles of opposite sign point the two circles to different sides of the joining line, and no
  // intersection is chosen.
  if (std::sin(al1) * std::sin(al2) < 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return point2d_t<double>(nan, nan);
  }
  // al3 is the angle at the intersection and d13 the angular distance to it from a1. The direct
  // formula along b1 then gives the point.
  const double al3 = std::acos(
      clampUnit(std::sin(al1) * std::sin(al2) * std::cos(d12) - std::cos(al1) * std::cos(al2)));
  const double d13 = std::atan2(std::sin(d12) * std::sin(al1) * std::sin(al2),
                                std::cos(al2) + std::cos(al1) * std::cos(al3));
  const double p3 = std::asin(
      clampUnit(std::sin(p1) * std::cos(d13) + std::cos(p1) * std::sin(d13) * std::cos(t13)));
  // Unlike greatArcDirectPoint, the longitude here is wrapped into [-pi, pi).
  const double l3 = wrapPi(l1 + std::atan2(std::sin(t13) * std::sin(d13) * std::cos(p1),
                                           std::cos(d13) - std::sin(p1) * std::sin(p3)));
  return point2d_t<double>(toDegrees(p3), toDegrees(l3));
}

}  // namespace gis
