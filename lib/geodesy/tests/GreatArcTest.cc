#include <gtest/gtest.h>

#include <cmath>

#include "lib/geodesy/Datum.h"
#include "lib/geodesy/GreatArc.h"

namespace gis {
namespace {

const datum_t& kWgs = datum_t::WGS_84;

TEST(Ellipsoid, NamedEllipsoidsAndRadii) {
  EXPECT_EQ(datum_t::WGS_84.ID, datum_t::WGS84);
  EXPECT_EQ(datum_t::GRS_80.ID, datum_t::GRS80);
  EXPECT_EQ(datum_t::AIRY_1830.ID, datum_t::AIRY1830);
  EXPECT_EQ(datum_t::INTL_1924.ID, datum_t::INTL1924);
  EXPECT_DOUBLE_EQ(kWgs.m, (2 * 6378137 + 6356752.314245) / 3);
  EXPECT_NEAR(1 / kWgs.f, 298.257223563, 1e-6);

  const datum_t custom(7000, 6000, 6500.0);
  EXPECT_EQ(custom.ID, datum_t::OTHER);
  EXPECT_EQ(custom.m, 6500);
  EXPECT_DOUBLE_EQ(custom.g, std::sqrt((3 * 7000.0 * 7000 + 6000.0 * 6000) / 4));

  // At the equator M = b^2 / a and N = a; at the pole both are a^2 / b.
  EXPECT_NEAR(kWgs.meridionalRadius(0), kWgs.b * kWgs.b / kWgs.a, 1e-6);
  EXPECT_NEAR(kWgs.normalRadius(0), kWgs.a, 1e-6);
  EXPECT_NEAR(kWgs.meridionalRadius(90), kWgs.a * kWgs.a / kWgs.b, 1e-6);
  EXPECT_NEAR(kWgs.meanRadius(45), std::sqrt(kWgs.meridionalRadius(45) * kWgs.normalRadius(45)),
              1e-6);
  EXPECT_NEAR(kWgs.curvatureRadius(45, 0), kWgs.meridionalRadius(45), 1e-6);
  EXPECT_NEAR(kWgs.curvatureRadius(45, 90), kWgs.normalRadius(45), 1e-6);
}

TEST(GreatArc, Distances) {
  const point2d_t<double> a(0, 0), z(0, 1);
  const double one_degree = kWgs.m * 3.141592653589793 / 180;
  EXPECT_NEAR(greatArcDistance(kWgs, a, z), one_degree, 1e-6);
  EXPECT_NEAR(equiRectangularDistance(kWgs, a, z), one_degree, 1e-6);
  EXPECT_NEAR(harversine(kWgs, {0, 0, 0}, {0, 1, 0}), one_degree, 1e-6);
  // Heights: equal heights raise the sphere; different ones add the height difference.
  EXPECT_NEAR(harversine(kWgs, {0, 0, 100}, {0, 1, 100}), (kWgs.m + 100) * 3.141592653589793 / 180,
              1e-6);
  EXPECT_NEAR(harversine(kWgs, {0, 0, 0}, {0, 1, 100}), std::hypot(one_degree, 100), 1e-6);
}

TEST(GreatArc, IdenticalPointsGiveZeroNotNaN) {
  const point2d_t<double> cases[] = {{0, 0},
                                     {51.4778, -0.0014},
                                     {59.123456789, 10.987654321},
                                     {89.9999, 45},
                                     {-33.8688, 151.2093}};
  for (const auto& p : cases) {
    SCOPED_TRACE(std::to_string(p.y) + "," + std::to_string(p.x));
    EXPECT_EQ(greatArcDistance(kWgs, p, p), 0);
    // Nearly identical: a few ulps apart.
    const point2d_t<double> q(std::nextafter(p.y, 90.0), p.x);
    EXPECT_FALSE(std::isnan(greatArcDistance(kWgs, p, q)));
    EXPECT_LT(greatArcDistance(kWgs, p, q), 0.01);
    EXPECT_EQ(greatArcAlongTrackDistance(kWgs, 0, 0), 0);
    EXPECT_EQ(greatArcIntermediatePoint(p, p, 0.5), p);
  }
}

TEST(GreatArc, Bearings) {
  EXPECT_EQ(bearing({10, 10}, {20, 10}), 360);
  EXPECT_DOUBLE_EQ(bearing({10, 10}, {0, 10}), 180);
  EXPECT_DOUBLE_EQ(bearing({0, 0}, {0, 1}), 90);
  EXPECT_DOUBLE_EQ(bearing({0, 1}, {0, 0}), 270);
}

TEST(GreatArc, DirectPoints) {
  const point2d_t<double> start(47.3, 8.5);
  for (double brng : {1.0, 90.0, 200.0, 360.0}) {
    const auto p = greatArcDirectPoint(kWgs, start, brng, 0);
    EXPECT_NEAR(p.y, start.y, 1e-12);
    EXPECT_NEAR(p.x, start.x, 1e-12);
  }
  // Round trip: the destination lies at the given distance and initial bearing.
  const auto [end, final_bearing] = greatArcDirect(kWgs, start, 60, 250e3);
  EXPECT_NEAR(greatArcDistance(kWgs, start, end), 250e3, 1e-3);
  EXPECT_NEAR(bearing(start, end), 60, 1e-9);
  // Along the equator eastwards the final bearing stays 90.
  EXPECT_NEAR(greatArcDirect(kWgs, {0, 0}, 90, 1e6).second, 90, 1e-9);
}

TEST(GreatArc, MidAndIntermediatePoints) {
  const auto mid = greatArcMidPoint({0, 0}, {0, 90});
  EXPECT_NEAR(mid.y, 0, 1e-12);
  EXPECT_NEAR(mid.x, 45, 1e-12);
  const auto m2 = greatArcMidPoint({0, 0}, {60, 90});
  EXPECT_NEAR(m2.y, 37.761244, 1e-6);
  EXPECT_NEAR(m2.x, 26.565051, 1e-6);
  const auto i2 = greatArcIntermediatePoint({0, 0}, {60, 90}, 0.5);
  EXPECT_NEAR(i2.y, m2.y, 1e-9);
  EXPECT_NEAR(i2.x, m2.x, 1e-9);
  const auto at0 = greatArcIntermediatePoint({10, 20}, {30, 40}, 0);
  EXPECT_NEAR(at0.y, 10, 1e-9);
  EXPECT_NEAR(at0.x, 20, 1e-9);
  const auto at1 = greatArcIntermediatePoint({10, 20}, {30, 40}, 1);
  EXPECT_NEAR(at1.y, 30, 1e-9);
  EXPECT_NEAR(at1.x, 40, 1e-9);
}

// A third point 100 km north of the equator, 300 km along it: its foot lies 300 km along the
// path. The along-track distance takes the quotient of the cosines; their product would give
// about 316 km.
TEST(GreatArc, CrossAndAlongTrack) {
  const point2d_t<double> start(0, 0), end(0, 10);
  const point2d_t<double> foot = greatArcDirectPoint(kWgs, start, 90, 300e3);
  const point2d_t<double> third = greatArcDirectPoint(kWgs, foot, 360, 100e3);
  const double d13 = greatArcDistance(kWgs, start, third);
  const double xt = greatArcCrossTrackError(kWgs, bearing(start, end), bearing(start, third), d13);
  EXPECT_NEAR(xt, -100e3, 1e-3);  // left of an eastward path
  EXPECT_NEAR(greatArcAlongTrackDistance(kWgs, d13, xt), 300e3, 1e-3);
  // On the path itself along-track is the distance.
  EXPECT_NEAR(greatArcAlongTrackDistance(kWgs, 123456, 0), 123456, 1e-6);
}

TEST(GreatArc, Intersections) {
  const auto same = greatArcIntersection({10, 20}, 45, {10, 20}, 100);
  EXPECT_NEAR(same.y, 10, 1e-12);
  EXPECT_NEAR(same.x, 20, 1e-12);
  const auto along = greatArcIntersection({0, 0}, 90, {0, 10}, 270);
  EXPECT_TRUE(std::isinf(along.y) && along.y > 0);
  EXPECT_TRUE(std::isinf(along.x) && along.x > 0);
  // Meridian 10 E northwards meets the parallel-ish path from (0, 0) at bearing 45.
  const auto cross = greatArcIntersection({0, 0}, 45, {0, 10}, 360);
  EXPECT_NEAR(cross.x, 10, 1e-9);
  EXPECT_NEAR(bearing({0, 0}, cross), 45, 1e-9);
  // One path heading south-east, the other north-west: ambiguous.
  const auto diverging = greatArcIntersection({0, 0}, 135, {0, 10}, 315);
  EXPECT_TRUE(std::isnan(diverging.y));
}

}  // namespace
}  // namespace gis
