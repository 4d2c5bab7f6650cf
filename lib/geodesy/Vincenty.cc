// Vincenty (1975): the geodesic on the ellipsoid is mapped onto an auxiliary sphere of reduced
// latitudes U, where it is a great circle of arc length sigma; the longitude on that sphere
// (lambda) differs from the ellipsoidal longitude difference L by a small series in the
// flattening, solved by fixed-point iteration, and the length follows from series A and B.
#include "lib/geodesy/Vincenty.h"

#include <cmath>
#include <limits>
#include <vector>

#include "lib/geodesy/Angles.h"

namespace gis {

using detail::kPi;
using detail::toDegrees;
using detail::toRadians;

namespace {

constexpr double kConvergence = 1e-12;
constexpr int kMaxPasses = 999;
// sin sigma below this (about 6 nm on the Earth) is rounding noise: the points coincide or are
// antipodal on the auxiliary sphere.
constexpr double kDegenerate = 1e-15;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

using InverseResult = std::pair<dec_t, std::pair<dec_t, dec_t>>;

struct Series {
  double A;
  double B;
};

Series series(const datum_t& d, double cos_sq_alpha) {
  const double u_sq = cos_sq_alpha * (d.a * d.a - d.b * d.b) / (d.b * d.b);
  return {1 + u_sq / 16384 * (4096 + u_sq * (-768 + u_sq * (320 - 175 * u_sq))),
          u_sq / 1024 * (256 + u_sq * (-128 + u_sq * (74 - 47 * u_sq)))};
}

double deltaSigma(double B, double sin_sigma, double cos_sigma, double cos2sm) {
  return B * sin_sigma *
         (cos2sm +
          B / 4 *
              (cos_sigma * (-1 + 2 * cos2sm * cos2sm) -
               B / 6 * cos2sm * (-3 + 4 * sin_sigma * sin_sigma) * (-3 + 4 * cos2sm * cos2sm)));
}

double cFactor(double f, double cos_sq_alpha) {
  return f / 16 * cos_sq_alpha * (4 + f * (4 - 3 * cos_sq_alpha));
}

// The reduced latitudes of both points and one evaluation of the longitude equation at lambda.
struct Reduced {
  double sinU1, cosU1, sinU2, cosU2;
};

Reduced reduce(const datum_t& d, double phi1, double phi2) {
  const double U1 = std::atan((1 - d.f) * std::tan(phi1));
  const double U2 = std::atan((1 - d.f) * std::tan(phi2));
  return {std::sin(U1), std::cos(U1), std::sin(U2), std::cos(U2)};
}

struct Pass {
  double sin_lambda, cos_lambda;
  double sin_sigma, cos_sigma, sigma;
  double sin_alpha, cos_sq_alpha, cos2sm;
  double next_lambda;  // L + the ellipsoidal correction at this lambda
};

Pass evaluate(const datum_t& d, const Reduced& r, double L, double lambda) {
  Pass p;
  p.sin_lambda = std::sin(lambda);
  p.cos_lambda = std::cos(lambda);
  const double t1 = r.cosU2 * p.sin_lambda;
  const double t2 = r.cosU1 * r.sinU2 - r.sinU1 * r.cosU2 * p.cos_lambda;
  p.sin_sigma = std::sqrt(t1 * t1 + t2 * t2);
  p.cos_sigma = r.sinU1 * r.sinU2 + r.cosU1 * r.cosU2 * p.cos_lambda;
  p.sigma = std::atan2(p.sin_sigma, p.cos_sigma);
  // sin sigma = 0 at lambda = pi between points symmetric about the equator: the geodesic is a
  // meridian there, so sin alpha is 0.
  p.sin_alpha = p.sin_sigma < kDegenerate ? 0 : r.cosU1 * r.cosU2 * p.sin_lambda / p.sin_sigma;
  p.cos_sq_alpha = 1 - p.sin_alpha * p.sin_alpha;
  p.cos2sm =
      p.cos_sq_alpha != 0 ? p.cos_sigma - 2 * r.sinU1 * r.sinU2 / p.cos_sq_alpha : p.cos_sigma;
  const double C = cFactor(d.f, p.cos_sq_alpha);
  p.next_lambda =
      L + (1 - C) * d.f * p.sin_alpha *
              (p.sigma +
               C * p.sin_sigma * (p.cos2sm + C * p.cos_sigma * (-1 + 2 * p.cos2sm * p.cos2sm)));
  return p;
}

InverseResult finish(const datum_t& d, const Reduced& r, const Pass& p) {
  const Series s = series(d, p.cos_sq_alpha);
  const double distance =
      d.b * s.A * (p.sigma - deltaSigma(s.B, p.sin_sigma, p.cos_sigma, p.cos2sm));
  const double initial =
      std::atan2(r.cosU2 * p.sin_lambda, r.cosU1 * r.sinU2 - r.sinU1 * r.cosU2 * p.cos_lambda);
  const double final_bearing =
      std::atan2(r.cosU1 * p.sin_lambda, r.cosU1 * r.sinU2 * p.cos_lambda - r.sinU1 * r.cosU2);
  return {distance, {detail::toBearing(initial), detail::toBearing(final_bearing)}};
}

bool coincident(const point2d_t<double>& a, const point2d_t<double>& z) {
  return std::fabs(a.x - z.x) + std::fabs(a.y - z.y) < detail::kMachineEpsilon;
}

InverseResult notANumber() { return {kNaN, {kNaN, kNaN}}; }

}  // namespace

std::pair<point2d_t<double>, dec_t> vincentyDirect(const datum_t& datum, const point2d_t<double>& a,
                                                   dec_t bearing, dec_t distance) {
  const double f = datum.f;
  const double alpha1 = toRadians(bearing);
  const double sin_alpha1 = std::sin(alpha1), cos_alpha1 = std::cos(alpha1);
  const double tanU1 = (1 - f) * std::tan(toRadians(a.y));
  const double cosU1 = 1 / std::sqrt(1 + tanU1 * tanU1), sinU1 = tanU1 * cosU1;
  const double sigma1 = std::atan2(tanU1, cos_alpha1);
  const double sin_alpha = cosU1 * sin_alpha1;
  const double cos_sq_alpha = 1 - sin_alpha * sin_alpha;
  const Series s = series(datum, cos_sq_alpha);

  const double first = distance / (datum.b * s.A);
  double sigma = first, previous;
  double sin_sigma, cos_sigma, cos2sm;
  // At least one pass always runs, so even a distance of one full circuit gets its corrections.
  int passes = 0;
  do {
    cos2sm = std::cos(2 * sigma1 + sigma);
    sin_sigma = std::sin(sigma);
    cos_sigma = std::cos(sigma);
    previous = sigma;
    sigma = first + deltaSigma(s.B, sin_sigma, cos_sigma, cos2sm);
  } while (std::fabs(sigma - previous) > kConvergence && ++passes < kMaxPasses);

  const double x = sinU1 * sin_sigma - cosU1 * cos_sigma * cos_alpha1;
  const double phi2 = std::atan2(sinU1 * cos_sigma + cosU1 * sin_sigma * cos_alpha1,
                                 (1 - f) * std::sqrt(sin_alpha * sin_alpha + x * x));
  const double lambda =
      std::atan2(sin_sigma * sin_alpha1, cosU1 * cos_sigma - sinU1 * sin_sigma * cos_alpha1);
  const double C = cFactor(f, cos_sq_alpha);
  const double L =
      lambda - (1 - C) * f * sin_alpha *
                   (sigma + C * sin_sigma * (cos2sm + C * cos_sigma * (-1 + 2 * cos2sm * cos2sm)));
  const double lambda2 = std::fmod(toRadians(a.x) + L + 3 * kPi, 2 * kPi) - kPi;
  return {point2d_t<double>(toDegrees(phi2), toDegrees(lambda2)),
          detail::toBearing(std::atan2(sin_alpha, -x))};
}

std::pair<dec_t, std::pair<dec_t, dec_t>> vincentyInverse(const datum_t& datum,
                                                          const point2d_t<double>& a,
                                                          const point2d_t<double>& z) {
  if (!(std::isfinite(a.y) && std::isfinite(a.x) && std::isfinite(z.y) && std::isfinite(z.x))) {
    return notANumber();
  }
  if (coincident(a, z)) return {0, {0, 0}};
  const Reduced r = reduce(datum, toRadians(a.y), toRadians(z.y));
  const double L = toRadians(z.x) - toRadians(a.x);
  double lambda = L;
  Pass p;
  int passes = 0;
  bool converged = false;
  do {
    p = evaluate(datum, r, L, lambda);
    if (p.sin_sigma < kDegenerate) {
      // The same point written differently (longitudes 360 apart, a pole): distance 0. Exactly
      // antipodal: the iteration has no direction to go.
      if (p.cos_sigma > 0) return {0, {0, 0}};
      return notANumber();
    }
    const double previous = lambda;
    lambda = p.next_lambda;
    converged = std::fabs(lambda - previous) <= kConvergence;
  } while (!converged && ++passes < kMaxPasses);
  if (!converged) return notANumber();
  return finish(datum, r, p);
}

std::pair<dec_t, std::pair<dec_t, dec_t>> vincentyInverseBisection(const datum_t& datum,
                                                                   const point2d_t<double>& a,
                                                                   const point2d_t<double>& z) {
  if (!(std::isfinite(a.y) && std::isfinite(a.x) && std::isfinite(z.y) && std::isfinite(z.x))) {
    return notANumber();
  }
  if (coincident(a, z)) return {0, {0, 0}};
  // Work with a longitude difference in [0, pi] and mirror the bearings back for a westward one.
  double L = std::remainder(toRadians(z.x) - toRadians(a.x), 2 * kPi);
  const bool westward = L < 0;
  L = std::fabs(L);
  const Reduced r = reduce(datum, toRadians(a.y), toRadians(z.y));

  // g(lambda) = next_lambda - lambda is >= 0 at lambda = L (the correction has the sign of
  // sin alpha) and equals L - pi <= 0 at lambda = pi, so [L, pi] holds every root. Near the
  // antipode it may hold several (several geodesics); scan, bisect each sign change, keep the
  // shortest geodesic.
  auto g = [&](double lambda) { return evaluate(datum, r, L, lambda).next_lambda - lambda; };
  constexpr int kScan = 64;
  std::vector<double> roots;
  double lo = L, g_lo = g(lo);
  if (g_lo == 0) roots.push_back(lo);
  for (int i = 1; i <= kScan; ++i) {
    const double hi = i == kScan ? kPi : L + (kPi - L) * i / kScan;
    const double g_hi = g(hi);
    if (g_hi == 0) {
      roots.push_back(hi);
    } else if ((g_lo > 0 && g_hi < 0) || (g_lo < 0 && g_hi > 0)) {
      double x0 = lo, x1 = hi, g0 = g_lo;
      for (int k = 0; k < 200 && x1 - x0 > kConvergence; ++k) {
        const double mid = (x0 + x1) / 2, g_mid = g(mid);
        if ((g_mid > 0) == (g0 > 0)) {
          x0 = mid;
          g0 = g_mid;
        } else {
          x1 = mid;
        }
      }
      roots.push_back((x0 + x1) / 2);
    }
    lo = hi;
    g_lo = g_hi;
  }
  InverseResult best = notANumber();
  for (double lambda : roots) {
    const InverseResult candidate = finish(datum, r, evaluate(datum, r, L, lambda));
    if (std::isnan(best.first) || candidate.first < best.first) best = candidate;
  }
  if (westward && !std::isnan(best.first)) {
    best.second.first = 360 - best.second.first;
    best.second.second = 360 - best.second.second;
    if (best.second.first <= 0) best.second.first += 360;
    if (best.second.second <= 0) best.second.second += 360;
  }
  return best;
}

}  // namespace gis
