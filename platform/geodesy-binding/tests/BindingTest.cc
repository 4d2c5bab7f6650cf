/*
 * Checks the binding's geodesic inverse against GeographicLib on each named datum's ellipsoid,
 * including identical, nearly antipodal and invalid positions, and checks the conversion of WGS84
 * degrees to Web Mercator metres. vincentyInverse returns three values: distance in metres, then
 * the bearings at the first and at the second point.
 */
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <string>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"

namespace GIS {
namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;

// GeographicLib gives azimuths in [-180, 180]; the binding's bearings are compared after adding
// 360 to any that is not positive, so -90 becomes 270 and 0 becomes 360.
double toBearing(double azimuth) { return azimuth > 0 ? azimuth : azimuth + 360; }

TEST(BindingVincentyInverse, DatumChoosesTheEllipsoidByName) {
  struct Case {
    const Datum& datum;
    const gis::datum_t& ellipsoid;
  };
  const Case cases[] = {{Datum::Wgs84, gis::datum_t::WGS_84},
                        {Datum::Airy1830, gis::datum_t::AIRY_1830},
                        {Datum::Grs80, gis::datum_t::GRS_80},
                        {Datum::Intl1924, gis::datum_t::INTL_1924}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.datum.getValue());
    // Compares addresses, so the datum must map to the very ellipsoid object, not to a copy with
    // equal numbers.
    EXPECT_EQ(&ellipsoidOf(c.datum), &c.ellipsoid);
    const GeographicLib::Geodesic geod(c.ellipsoid.a, c.ellipsoid.f);
    double s, azi1, azi2;
    geod.Inverse(51.5, -0.12, 48.85, 2.35, s, azi1, azi2);
    const auto r = vincentyInverse(c.datum, 51.5, -0.12, 48.85, 2.35);
    ASSERT_EQ(r.size(), 3u);
    // Half a millimetre over a distance of several hundred kilometres.
    EXPECT_NEAR(r[0], s, 0.0005);
    EXPECT_NEAR(r[1], toBearing(azi1), 1e-6);
    EXPECT_NEAR(r[2], toBearing(azi2), 1e-6);
  }
  // Airy 1830 and GRS 80 differ by about 12 m over this distance: a swap would show.
  EXPECT_GT(std::fabs(vincentyInverse(Datum::Airy1830, 51.5, -0.12, 48.85, 2.35)[0] -
                      vincentyInverse(Datum::Grs80, 51.5, -0.12, 48.85, 2.35)[0]),
            1.0);
}

// Vincenty's classic iteration is known to converge slowly or not at all for nearly antipodal
// points. These two points are almost opposite each other on the equator.
TEST(BindingVincentyInverse, NearAntipodalFallsBackToAConvergingMethod) {
  double s, azi1, azi2;
  GeographicLib::Geodesic::WGS84().Inverse(0, 0, 0.5, 179.7, s, azi1, azi2);
  const auto r = vincentyInverse(Datum::Wgs84, 0, 0, 0.5, 179.7);
  EXPECT_NEAR(r[0], s, 0.0005);
  // The first bearing gets ten times the usual tolerance here.
  EXPECT_NEAR(r[1], toBearing(azi1), 1e-5);
}

TEST(BindingVincentyInverse, IdenticalAndInvalidPositions) {
  const auto same = vincentyInverse(Datum::Wgs84, 59.9, 10.7, 59.9, 10.7);
  EXPECT_EQ(same[0], 0);
  const double nan = std::nan("");
  // A NaN latitude, a latitude above 90 and a longitude beyond 180 each give three NaNs instead of
  // a shorter result.
  for (const auto& r : {vincentyInverse(Datum::Wgs84, nan, 10, 59, 10),
                        vincentyInverse(Datum::Wgs84, 59, 10, 91, 10),
                        vincentyInverse(Datum::Wgs84, 59, 10, 59, 180.5)}) {
    ASSERT_EQ(r.size(), 3u);
    EXPECT_TRUE(std::isnan(r[0]) && std::isnan(r[1]) && std::isnan(r[2]));
  }
}

TEST(Wgs84toOpenLayer, WebMercatorMetres) {
  struct Case {
    const char* name;
    double lat, lon, y, x;
  };
  // Half the projected width of the world, pi times 6378137 m. The date line maps to it, and so do
  // latitudes at or beyond the square map's edge.
  const double half = 20037508.342789244;
  const Case cases[] = {
      {"origin", 0, 0, 0, 0},
      {"date line", 0, 180, 0, half},
      {"60 N 10 E", 60, 10, 8399737.89, 1113194.91},
      {"south-west", -60, -10, -8399737.89, -1113194.91},
      {"square map edge", 85.0511287798, 0, half, 0},
      {"north pole held to the map", 90, 0, half, 0},
      {"south pole held to the map", -90, 0, -half, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded with -1 so that a call that writes nothing fails every case except the origin.
    double y = -1, x = -1;
    wgs84toOpenLayer(c.lat, c.lon, y, x);
    EXPECT_NEAR(y, c.y, 0.01);
    EXPECT_NEAR(x, c.x, 0.01);
  }
  double y = 0, x = 0;
  wgs84toOpenLayer(std::nan(""), 10, y, x);
  EXPECT_TRUE(std::isnan(y) && std::isnan(x));
  wgs84toOpenLayer(95, 10, y, x);
  EXPECT_TRUE(std::isnan(y) && std::isnan(x));
}

}  // namespace
}  // namespace GIS
