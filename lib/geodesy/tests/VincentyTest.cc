// Vincenty's solutions against GeographicLib (Karney's algorithms, accurate to nanometres) as the
// independent reference.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "lib/geodesy/Vincenty.h"

namespace gis {
namespace {

// The distance tolerance applies to every solution and every ellipsoid, from 1 m to
// near-antipodal.
constexpr double kDistanceTolerance = 0.0005;  // metres: 0.5 mm

// GeographicLib azimuths lie in (-180, 180]; this maps them onto the library's (0, 360]
// convention, e.g. -90 becomes 270 and 0 becomes 360.
double toBearing(double azimuth) { return azimuth > 0 ? azimuth : azimuth + 360; }

// Takes the shorter way round, so 359.9999 and 0.0001 differ by 0.0002, not 359.9998.
double bearingDifference(double a, double b) {
  const double d = std::fabs(a - b);
  return std::min(d, 360 - d);
}

// The reference geodesic is built from the same equatorial radius and flattening, so any
// difference comes from the algorithm alone.
GeographicLib::Geodesic reference(const datum_t& d) { return GeographicLib::Geodesic(d.a, d.f); }

struct Ellipsoid {
  const char* name;
  const datum_t* datum;
};
const Ellipsoid kEllipsoids[] = {{"WGS_84", &datum_t::WGS_84},
                                 {"GRS_80", &datum_t::GRS_80},
                                 {"AIRY_1830", &datum_t::AIRY_1830},
                                 {"INTL_1924", &datum_t::INTL_1924}};

struct Pair {
  const char* name;
  point2d_t<double> a, z;
};
// The pairs span 1 m to near-antipodal and include the antimeridian and both poles. The last pair
// is close to antipodal but still converges under the iteration.
const Pair kPairs[] = {
    {"1 m", {52.0, 4.0}, {52.000009, 4.0}},
    {"1 m east", {60.1, 24.9}, {60.1, 24.900018}},
    {"city", {59.911, 10.750}, {59.949, 10.803}},
    {"1000 km", {48.8566, 2.3522}, {41.9028, 12.4964}},
    {"across the antimeridian", {-17.71, 178.06}, {-18.14, -178.44}},
    {"near the north pole", {89.9, 10.0}, {89.95, -170.0}},
    {"near the south pole", {-89.99, 0.0}, {-89.5, 90.0}},
    {"equator", {0, 0}, {0, 1}},
    {"meridian", {0, 0}, {1, 0}},
    {"quarter circumference", {30, -40}, {-25, 50}},
    {"near-antipodal, converging", {10, 20}, {-11, -161}},
};

TEST(VincentyInverse, AgreesWithGeographicLib) {
  for (const Ellipsoid& e : kEllipsoids) {
    const auto geod = reference(*e.datum);
    for (const Pair& p : kPairs) {
      SCOPED_TRACE(std::string(e.name) + ", " + p.name);
      double s12, azi1, azi2;
      geod.Inverse(p.a.y, p.a.x, p.z.y, p.z.x, s12, azi1, azi2);
      const auto ours = vincentyInverse(*e.datum, p.a, p.z);
      ASSERT_FALSE(std::isnan(ours.first));
      EXPECT_NEAR(ours.first, s12, kDistanceTolerance);
      EXPECT_LT(bearingDifference(ours.second.first, toBearing(azi1)), 1e-6);
      EXPECT_LT(bearingDifference(ours.second.second, toBearing(azi2)), 1e-6);
    }
  }
}

// Random pairs over the whole globe: wherever the iteration converges it must be right; where it
// does not, it must say so, and the bisection must still be right.
TEST(VincentyInverse, RandomPairsConvergeCorrectlyOrReportIt) {
  // A fixed seed makes every run draw the same 4000 pairs, so a failure can be reproduced.
  std::mt19937 rng(20240611);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180), near(-1.5, 1.5);
  const auto geod = reference(datum_t::WGS_84);
  int unconverged = 0;
  for (int i = 0; i < 4000; ++i) {
    const point2d_t<double> a(lat(rng), lon(rng));
    // Every other pair lies close to the antipode of a, where the iteration struggles.
    point2d_t<double> z(lat(rng), lon(rng));
    // For odd i, z sits within 1.5 degrees of the antipode: latitude -a.y clamped into [-90, 90],
    // longitude a.x + 180 wrapped into [-180, 180] by remainder.
    if (i % 2)
      z = point2d_t<double>(std::clamp(-a.y + near(rng), -90.0, 90.0),
                            std::remainder(a.x + 180 + near(rng), 360));
    double s12, azi1, azi2;
    geod.Inverse(a.y, a.x, z.y, z.x, s12, azi1, azi2);
    const auto ours = vincentyInverse(datum_t::WGS_84, a, z);
    SCOPED_TRACE(std::to_string(a.y) + "," + std::to_string(a.x) + " -> " + std::to_string(z.y) +
                 "," + std::to_string(z.x));
    // A NaN distance is accepted only if the bearings are NaN too, so no partial answer escapes.
    if (std::isnan(ours.first)) {
      ++unconverged;
      EXPECT_TRUE(std::isnan(ours.second.first));
    } else {
      EXPECT_NEAR(ours.first, s12, kDistanceTolerance);
    }
    // The bisection is checked on every pair, whether or not the iteration converged.
    const auto fallback = vincentyInverseBisection(datum_t::WGS_84, a, z);
    EXPECT_NEAR(fallback.first, s12, kDistanceTolerance);
  }
  // The sample is meant to reach the region where the iteration fails.
  EXPECT_GT(unconverged, 0);
}

// At this pair the fixed-point iteration does not settle within its pass limit.
TEST(VincentyInverse, NearAntipodalNonConvergenceIsReported) {
  const point2d_t<double> a(0, 0), z(0.5, 179.7);
  const auto ours = vincentyInverse(datum_t::WGS_84, a, z);
  EXPECT_TRUE(std::isnan(ours.first));
  double s12, azi1, azi2;
  reference(datum_t::WGS_84).Inverse(a.y, a.x, z.y, z.x, s12, azi1, azi2);
  const auto fallback = vincentyInverseBisection(datum_t::WGS_84, a, z);
  EXPECT_NEAR(fallback.first, s12, kDistanceTolerance);
  // The bearings get a looser 1e-5 tolerance here than the 1e-6 used elsewhere, because near the
  // antipode a small shift of the end moves the azimuths much more.
  EXPECT_LT(bearingDifference(fallback.second.first, toBearing(azi1)), 1e-5);
  EXPECT_LT(bearingDifference(fallback.second.second, toBearing(azi2)), 1e-5);
}

TEST(VincentyInverse, BisectionAgreesWithGeographicLibOnTheFixedPairs) {
  for (const Ellipsoid& e : kEllipsoids) {
    const auto geod = reference(*e.datum);
    for (const Pair& p : kPairs) {
      SCOPED_TRACE(std::string(e.name) + ", " + p.name);
      double s12, azi1, azi2;
      geod.Inverse(p.a.y, p.a.x, p.z.y, p.z.x, s12, azi1, azi2);
      const auto ours = vincentyInverseBisection(*e.datum, p.a, p.z);
      EXPECT_NEAR(ours.first, s12, kDistanceTolerance);
      EXPECT_LT(bearingDifference(ours.second.first, toBearing(azi1)), 1e-6);
      EXPECT_LT(bearingDifference(ours.second.second, toBearing(azi2)), 1e-6);
    }
  }
}

TEST(VincentyInverse, EdgeCases) {
  const auto same = vincentyInverse(datum_t::WGS_84, {12.5, 45.25}, {12.5, 45.25});
  EXPECT_EQ(same.first, 0);
  EXPECT_EQ(same.second.first, 0);
  EXPECT_EQ(same.second.second, 0);

  const auto equator = vincentyInverse(datum_t::WGS_84, {0, 0}, {0, 1});
  EXPECT_NEAR(equator.first, 111319.49, 0.01);
  EXPECT_DOUBLE_EQ(equator.second.first, 90);
  EXPECT_DOUBLE_EQ(equator.second.second, 90);

  // North is 360, never 0.
  const auto north = vincentyInverse(datum_t::WGS_84, {0, 0}, {1, 0});
  // Exact equality is intended: a due-north bearing must come out as 360.
  EXPECT_EQ(north.second.first, 360);
  EXPECT_EQ(north.second.second, 360);

  // One point written with longitudes a full turn apart.
  EXPECT_NEAR(vincentyInverse(datum_t::WGS_84, {10, 0}, {10, 360}).first, 0, 1e-6);

  // NaN input must give NaN from both solutions rather than a number.
  const double nan = std::nan("");
  EXPECT_TRUE(std::isnan(vincentyInverse(datum_t::WGS_84, {nan, 0}, {1, 1}).first));
  EXPECT_TRUE(std::isnan(vincentyInverseBisection(datum_t::WGS_84, {nan, 0}, {1, 1}).first));
}

// At L = pi on the equator, sin sigma is zero and cos sigma is -1, so the iteration gives up with
// NaN. The bisection must find the shortest geodesic, which runs over a pole.
TEST(VincentyInverse, ExactlyAntipodalOnTheEquatorGoesOverAPole) {
  double s12, azi1, azi2;
  reference(datum_t::WGS_84).Inverse(0, 0, 0, 180, s12, azi1, azi2);
  EXPECT_TRUE(std::isnan(vincentyInverse(datum_t::WGS_84, {0, 0}, {0, 180}).first));
  EXPECT_NEAR(vincentyInverseBisection(datum_t::WGS_84, {0, 0}, {0, 180}).first, s12,
              kDistanceTolerance);
}

TEST(VincentyDirect, AgreesWithGeographicLib) {
  struct Case {
    const char* name;
    point2d_t<double> a;
    double bearing, distance;
  };
  const Case cases[] = {
      {"1 m", {52, 4}, 33, 1},
      {"city", {59.9, 10.7}, 123.4, 4500},
      {"1000 km", {48.85, 2.35}, 140, 1e6},
      {"across the antimeridian", {-17.7, 178.0}, 95, 400e3},
      {"over the pole", {89.5, 30}, 10, 200e3},
      {"half way round", {5, 5}, 60, 19.9e6},
      {"zero length", {33, -120}, 270, 0},
  };
  for (const Ellipsoid& e : kEllipsoids) {
    const auto geod = reference(*e.datum);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(e.name) + ", " + c.name);
      double lat2, lon2, azi2;
      geod.Direct(c.a.y, c.a.x, c.bearing, c.distance, lat2, lon2, azi2);
      const auto ours = vincentyDirect(*e.datum, c.a, c.bearing, c.distance);
      EXPECT_NEAR(ours.first.y, lat2, 1e-9);
      // Our longitudes lie in [-180, 180) while the reference's may be written another way, so
      // they are compared modulo 360.
      EXPECT_NEAR(std::remainder(ours.first.x - lon2, 360), 0, 1e-9);
      EXPECT_LT(bearingDifference(ours.second, toBearing(azi2)), 1e-7);
    }
  }
}

// A direct solution fed the inverse distance must return the inverse end point and keep the
// bearing at 90 along the equator.
TEST(VincentyDirect, ReturnsTheInverseEndOnTheEquator) {
  const double d = vincentyInverse(datum_t::WGS_84, {0, 0}, {0, 1}).first;
  const auto end = vincentyDirect(datum_t::WGS_84, {0, 0}, 90, d);
  EXPECT_NEAR(end.first.y, 0, 1e-9);
  EXPECT_NEAR(end.first.x, 1, 1e-9);
  EXPECT_NEAR(end.second, 90, 1e-9);
}

}  // namespace
}  // namespace gis
