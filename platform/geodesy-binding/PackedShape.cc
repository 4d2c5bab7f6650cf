// Packed shape format (version 1). A shape of n vertices is 4n - 1 words of uint32 (n >= 1), or the
// header word alone for a shape without vertices; every reader counts (words + 1) / 4 vertices.
//
//   word 0        header: bits 31..16 0x5348 ("SH"), bits 15..8 the format version (1), bits 7..0
//                 the ellipsoid as numbered by the geodesy library (gis::datum_t::id, WGS84 0,
//                 GRS80 1, AIRY1830 2, INTL1924 3). Every length below is measured on it.
//   word 4k + 1   latitude of vertex k:  round((lat + 90) * (2^32 - 1) / 180), lat in degrees.
//   word 4k + 2   longitude of vertex k: round((lon + 180) * (2^32 - 1) / 360), lon in degrees.
//                 One unit is 4.2e-8 degrees of latitude (4.7 mm) and 8.4e-8 degrees of longitude
//                 (9.3 mm at the equator, less elsewhere), so rounding moves a vertex by at most
//                 2.4 mm north-south and 4.7 mm east-west, 5.3 mm in all: within 1 cm everywhere.
//   word 4k + 3   for k < n - 1: offset of vertex k + 1, the geodesic length of the polyline from
//                 vertex 0 to vertex k + 1 in metres, as the bits of an IEEE float32 (relative
//                 precision 6e-8: 4 mm at 50 km). Vertex 0 lies at 0 and is not stored.
//   word 4k + 4   for k < n - 1: initial bearing of the geodesic from vertex k to vertex k + 1,
//                 round(bearing * 2^32 / 360) modulo 2^32, bearing in degrees from north.
//
// Lengths and bearings are computed from the rounded vertices, so they describe exactly the
// polyline a reader decodes. Offsets are cumulative sums rounded once each, so they never decrease.
#include "platform/geodesy-binding/PackedShape.h"

#include <bit>
#include <cmath>
#include <string>

#include "platform/geodesy-binding/Inverse.h"
#include "platform/runtime/Errors.h"

namespace GIS {

namespace {

constexpr FLQ::uint32 kMagic = 0x5348;
constexpr FLQ::uint32 kVersion = 1;
constexpr double kTwoTo32 = 4294967296.0;

const gis::datum_t* ellipsoidById(FLQ::uint32 id) {
  switch (id) {
    case gis::datum_t::WGS84:
      return &gis::datum_t::WGS_84;
    case gis::datum_t::GRS80:
      return &gis::datum_t::GRS_80;
    case gis::datum_t::AIRY1830:
      return &gis::datum_t::AIRY_1830;
    case gis::datum_t::INTL1924:
      return &gis::datum_t::INTL_1924;
    default:
      return nullptr;
  }
}

FLQ::uint32 header(const gis::datum_t& datum) { return kMagic << 16 | kVersion << 8 | datum.ID; }

FLQ::uint32 fixedPoint(double value, double unit) {
  return static_cast<FLQ::uint32>(std::llround(value / unit));
}

gis::point2d_t<double> decode(FLQ::uint32 y, FLQ::uint32 x) {
  return {y * PackedShape::kLatitudeUnit - 90, x * PackedShape::kLongitudeUnit - 180};
}

}  // namespace

PackedShape::PackedShape(const FLQ::list<FLQ::uint32>& words) : words_(words) {
  if (words.empty() || words[0] >> 16 != kMagic || (words[0] >> 8 & 0xff) != kVersion) return;
  ellipsoid_ = ellipsoidById(words[0] & 0xff);
  if (ellipsoid_ != nullptr) count_ = (words.size() + 1) / 4;
}

FLQ::list<FLQ::uint32> PackedShape::pack(const gis::datum_t& datum,
                                         const FLQ::list<FLQ::float64>& coordinates) {
  if (ellipsoidById(datum.ID) == nullptr) {
    throw FLQ::FLQRuntimeInvalidArgumentException("invalid Shape datum: not a named ellipsoid");
  }
  if (coordinates.size() % 2 != 0) {
    throw FLQ::FLQRuntimeInvalidArgumentException(
        "invalid Shape coordinates: the last latitude has no longitude");
  }
  const std::size_t n = coordinates.size() / 2;
  FLQ::list<FLQ::uint32> words(n == 0 ? 1 : 4 * n - 1, 0);
  words[0] = header(datum);
  gis::point2d_t<double> previous;
  double offset = 0;
  for (std::size_t k = 0; k < n; ++k) {
    const double lat = coordinates[2 * k], lon = coordinates[2 * k + 1];
    if (!(std::fabs(lat) <= 90 && std::fabs(lon) <= 180)) {
      throw FLQ::FLQRuntimeInvalidArgumentException("invalid Shape coordinates at vertex " +
                                                    std::to_string(k));
    }
    const FLQ::uint32 y = fixedPoint(lat + 90, kLatitudeUnit);
    const FLQ::uint32 x = fixedPoint(lon + 180, kLongitudeUnit);
    words[4 * k + 1] = y;
    words[4 * k + 2] = x;
    const gis::point2d_t<double> here = decode(y, x);
    if (k > 0) {
      const auto inverse = detail::solveInverse(datum, previous, here);
      offset += inverse.first;
      words[4 * k - 1] = std::bit_cast<FLQ::uint32>(static_cast<float>(offset));
      // A bearing of 360 wraps to word 0, read back as 0: both are north.
      words[4 * k] = static_cast<FLQ::uint32>(
          static_cast<std::uint64_t>(std::llround(inverse.second.first / 360 * kTwoTo32)));
    }
    previous = here;
  }
  return words;
}

gis::point2d_t<double> PackedShape::vertex(std::size_t k) const {
  return decode(yWord(k), xWord(k));
}

float PackedShape::offset(std::size_t k) const {
  if (count_ == 0 || k == 0) return 0;
  if (k >= count_) k = count_ - 1;
  return std::bit_cast<float>(words_[4 * k - 1]);
}

double PackedShape::segmentBearing(std::size_t k) const {
  return double(words_[4 * k + 4]) * 360 / kTwoTo32;
}

}  // namespace GIS
