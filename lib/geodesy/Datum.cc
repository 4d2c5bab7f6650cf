/*
 * Builds ellipsoids from their semi-axes and derives the mean radius, the quadratic radius g and
 * the flattening. The radius functions all share the term Q(lat) computed by q. For WGS 84 the
 * flattening is (6378137 - 6356752.314245) / 6378137 ≈ 0.0033528, and the mean radius is (2a + b)
 * / 3 ≈ 6371008.77 m.
 */
#include "lib/geodesy/Datum.h"

#include <cmath>

#include "lib/geodesy/Angles.h"

namespace gis {

namespace {
dec_t quadratic(dec_t a, dec_t b) { return std::sqrt((3 * a * a + b * b) / 4); }
}  // namespace

datum_t::datum_t(dec_t major, dec_t minor, dec_t mean)
    : a(major),
      b(minor),
      m(mean),
      g(quadratic(major, minor)),
      f((major - minor) / major),
      ID(OTHER) {}

datum_t::datum_t(dec_t major, dec_t minor, id ellipsoid)
    : a(major),
      b(minor),
      m((2 * major + minor) / 3),
      g(quadratic(major, minor)),
      f((major - minor) / major),
      ID(ellipsoid) {}

// Q = a^2 cos^2(lat) + b^2 sin^2(lat) appears in every radius below.
static dec_t q(const datum_t& d, dec_t lat) {
  const dec_t phi = detail::toRadians(lat);
  const dec_t c = std::cos(phi), s = std::sin(phi);
  return d.a * d.a * c * c + d.b * d.b * s * s;
}

dec_t datum_t::meridionalRadius(dec_t lat) const {
  // M = a²b² / Q^1.5. At the equator Q = a², so M = b² / a, the smallest value it takes.
  return a * a * b * b / std::pow(q(*this, lat), 1.5);
}

// N = a² / sqrt(Q); at the equator this is a itself.
dec_t datum_t::normalRadius(dec_t lat) const { return a * a / std::sqrt(q(*this, lat)); }

dec_t datum_t::meanRadius(dec_t lat) const { return a * a * b / q(*this, lat); }

dec_t datum_t::curvatureRadius(dec_t lat, dec_t bearing) const {
  const dec_t alpha = detail::toRadians(bearing);
  const dec_t c = std::cos(alpha), s = std::sin(alpha);
  // Euler's formula combines the two principal radii: bearing 0 gives the meridional radius,
  // bearing 90 the normal radius.
  return 1 / (c * c / meridionalRadius(lat) + s * s / normalRadius(lat));
}

const datum_t datum_t::WGS_84(6378137, 6356752.314245, datum_t::WGS84);
const datum_t datum_t::GRS_80(6378137, 6356752.31414, datum_t::GRS80);
const datum_t datum_t::AIRY_1830(6377563.396, 6356256.909, datum_t::AIRY1830);
const datum_t datum_t::INTL_1924(6378388, 6356911.946, datum_t::INTL1924);

}  // namespace gis
