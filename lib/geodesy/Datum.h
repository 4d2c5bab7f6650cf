// Reference ellipsoids and their radii of curvature.
//
// All lengths are metres, all angles degrees. The four static ellipsoids are built when the library
// is loaded and never change; every member is const, so values may be shared by any number of
// threads.
#pragma once

namespace gis {

using dec_t = double;

class datum_t {
 public:
  // The library's own numbering of the ellipsoids; it differs from the record enumeration `Datum`
  // (Airy1830 and Grs80 swapped), so map between the two by name only.
  enum id { WGS84 = 0, GRS80 = 1, AIRY1830 = 2, INTL1924 = 3, OTHER = 4 };

  // A custom ellipsoid with the given semi-axes and the given mean radius; ID is OTHER.
  datum_t(dec_t major, dec_t minor, dec_t mean);
  // A named ellipsoid; its mean radius is (2a + b) / 3.
  datum_t(dec_t major, dec_t minor, id ellipsoid);
  datum_t(const datum_t&) = default;

  // Radius of curvature in the meridian at latitude `lat`.
  dec_t meridionalRadius(dec_t lat) const;
  // Radius of curvature in the prime vertical at latitude `lat`.
  dec_t normalRadius(dec_t lat) const;
  // Gaussian mean radius sqrt(M N) at latitude `lat`.
  dec_t meanRadius(dec_t lat) const;
  // Radius of curvature at latitude `lat` in the direction `bearing` (degrees from north).
  dec_t curvatureRadius(dec_t lat, dec_t bearing) const;

  const dec_t a;  // semi-major axis
  const dec_t b;  // semi-minor axis
  const dec_t m;  // mean radius: the sphere of every great-arc formula
  const dec_t g;  // sqrt((3a^2 + b^2) / 4)
  const dec_t f;  // flattening (a - b) / a
  const id ID;

  static const datum_t WGS_84;
  static const datum_t GRS_80;
  static const datum_t AIRY_1830;
  static const datum_t INTL_1924;
};

}  // namespace gis
