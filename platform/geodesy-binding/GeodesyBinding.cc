/*
 * Maps a Datum literal to one of four ellipsoids, then hands the work to PackedShape for packing
 * and offsets and to detail::solveInverse for geodesics, and computes spherical Mercator itself.
 * Positions out of range give NaN, while unknown datums and empty shape lists throw.
 */
#include "platform/geodesy-binding/GeodesyBinding.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/geodesy-binding/Inverse.h"

namespace GIS {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kPi = 3.141592653589793;
constexpr double kMercatorRadius = 6378137;

// Every comparison with NaN is false, so a NaN coordinate fails this test too.
bool isPosition(double latitude, double longitude) {
  return std::fabs(latitude) <= 90 && std::fabs(longitude) <= 180;
}

}  // namespace

const gis::datum_t& ellipsoidOf(const FLQ::Enum& datum) {
  const std::string& name = datum.getValue();
  if (name == "Wgs84") return gis::datum_t::WGS_84;
  if (name == "Airy1830") return gis::datum_t::AIRY_1830;
  if (name == "Grs80") return gis::datum_t::GRS_80;
  if (name == "Intl1924") return gis::datum_t::INTL_1924;
  throw FLQ::FLQRuntimeInvalidArgumentException("unknown Datum '" + name + "'");
}

FLQ::list<FLQ::uint32> toShape(const FLQ::Enum& datum, const FLQ::list<FLQ::float64>& coordinates) {
  return PackedShape::pack(ellipsoidOf(datum), coordinates);
}

FLQ::float32 shapeOffsetAt(const FLQ::list<FLQ::uint32>& shape, FLQ::uint64 index) {
  // Called only for its throw on an empty list; the count it returns is discarded.
  shapeSize(shape);
  const PackedShape view(shape);
  if (!view.valid()) return std::numeric_limits<float>::quiet_NaN();
  return view.offset(index);
}

FLQ::blist<FLQ::float64, 3> vincentyInverse(const FLQ::Enum& datum, FLQ::float64 latitude1,
                                            FLQ::float64 longitude1, FLQ::float64 latitude2,
                                            FLQ::float64 longitude2) {
  // Resolved before the position check, so an unknown datum throws even when the positions are
  // invalid.
  const gis::datum_t& ellipsoid = ellipsoidOf(datum);
  if (!isPosition(latitude1, longitude1) || !isPosition(latitude2, longitude2)) {
    return {kNaN, kNaN, kNaN};
  }
  const auto r = detail::solveInverse(ellipsoid, {latitude1, longitude1}, {latitude2, longitude2});
  return {r.first, r.second.first, r.second.second};
}

void wgs84toOpenLayer(FLQ::float64 latitude, FLQ::float64 longitude, FLQ::float64& y,
                      FLQ::float64& x) {
  if (!isPosition(latitude, longitude)) {
    y = x = kNaN;
    return;
  }
  // Longitude 180 gives x equal to half_world, about 20037508.34 m, the edge of the square map.
  const double half_world = kPi * kMercatorRadius;
  x = kMercatorRadius * longitude * kPi / 180;
  // At latitude -90 the tangent is 0 and the log is minus infinity, and at 90 the tangent is huge;
  // the clamp holds both to plus or minus half_world.
  y = std::clamp(kMercatorRadius * std::log(std::tan(kPi / 4 + latitude * kPi / 360)), -half_world,
                 half_world);
}

}  // namespace GIS
