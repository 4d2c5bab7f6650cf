#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/RouteLinkLengths.h"
#include "operators/shape/shape-functions/tests/CacheFixture.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using namespace testing;  // NOLINT: the fixture builders

// One street in Zurich: P1, P2 400 m north of it, P3 600 m further (route links 11 and 12, their
// stored lengths the geodesic ones rounded to the metre); stop link 21 runs over both, 22 over 12
// alone. Elsewhere P4 to P5, 500 m east (route link 13, stop link 23), which no case moves.
const LatLon kP1 = latLon(47.370000, 8.540000);
const LatLon kP2 = latLon(47.373598, 8.540000);
const LatLon kP3 = latLon(47.378995, 8.540000);

SpatialCache street(const LatLon& p2, double length11 = 400, double length12 = 600) {
  SpatialCache c;
  c.points[1] = kP1;
  c.points[2] = p2;
  c.points[3] = kP3;
  c.points[4] = latLon(47.360000, 8.520000);
  c.points[5] = latLon(47.360000, 8.526613);
  putStopLink(c, 21, "A", "B", {routeLink(11, 1, 2, length11), routeLink(12, 2, 3, length12)});
  putStopLink(c, 22, "B", "C", {routeLink(12, 2, 3, length12)});
  putStopLink(c, 23, "D", "E", {routeLink(13, 4, 5, 500)});
  return c;
}

double geodesic(const LatLon& a, const LatLon& b) {
  double s12 = 0;
  GeographicLib::Geodesic::WGS84().Inverse(a.latitude, a.longitude, b.latitude, b.longitude, s12);
  return s12;
}

class RouteLinkLengthsTest : public ZWLogger::testing::LogCapture {};

// P2 moved as real tables get it wrong, the stored lengths left as they were: which route links
// are too long, the stop links that hold them, and the line that names each.
TEST_F(RouteLinkLengthsTest, MovedPointsAndHonestDifferences) {
  struct Case {
    const char* name;
    LatLon p2;
    std::vector<FLQ::int64> tooLong;  // route links found, in order
    double tolerance = kDefaultRouteLinkLengthToleranceMetres;
    double length11 = 400;
  };
  const std::vector<Case> cases = {
      {"the antipode of its neighbour P1", latLon(-47.37, -171.46), {11, 12}},
      {"the north pole", latLon(90, 0), {11, 12}},
      {"the antimeridian", latLon(47.373598, 180), {11, 12}},
      {"latitude and longitude swapped", latLon(8.54, 47.373598), {11, 12}},
      {"0,0", latLon(0, 0), {11, 12}},
      {"a digit wrong: 47.383598", latLon(47.383598, 8.54), {11}},
      {"a digit wrong: 8.640000", latLon(47.373598, 8.64), {11, 12}},
      {"as loaded", kP2, {}},
      {"30 m north: an honest difference within the tolerance", latLon(47.373868, 8.54), {}},
      {"60 m north: 460 m against 400 m stored, beyond 400 + 50 + 4",
       latLon(47.374138, 8.54),
       {11}},
      {"60 m north, a tolerance of 100 m", latLon(47.374138, 8.54), {}, 100},
      {"a curved street given by its ends: 1500 m stored over 400 m apart", kP2, {}, 50, 1500},
      {"a stored length that is no number", kP2, {}, 50, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    const SpatialCache cache = street(c.p2, c.length11);
    const auto found = FindTooLongRouteLinks(cache, c.tolerance);
    std::vector<FLQ::int64> refs;
    for (const TooLongRouteLink& f : found) refs.push_back(f.routeLink.routeLinkRef);
    ASSERT_EQ(refs, c.tooLong);
    for (const TooLongRouteLink& f : found) {
      SCOPED_TRACE(f.routeLink.routeLinkRef);
      const bool first = f.routeLink.routeLinkRef == 11;
      const std::vector<FLQ::int64> holders =
          first ? std::vector<FLQ::int64>{21} : std::vector<FLQ::int64>{21, 22};
      EXPECT_EQ(f.stopLinks, holders);
      const LatLon& from = first ? kP1 : c.p2;
      const LatLon& to = first ? c.p2 : kP3;
      EXPECT_NEAR(f.geodesicLength, geodesic(from, to), 0.01);
      EXPECT_EQ(f.start.latitude, from.latitude);
      EXPECT_EQ(f.end.longitude, to.longitude);
      EXPECT_EQ(RouteLinkTooLong(f.routeLink, cache, c.tolerance), f.geodesicLength);
      LogTooLongRouteLink("check", f);
    }
    EXPECT_EQ(texts().size(), found.size());
  }
}

TEST_F(RouteLinkLengthsTest, TheLineNamesTheLinkItsPointsAndBothLengths) {
  const auto found = FindTooLongRouteLinks(street(latLon(0, 0)), 50);
  ASSERT_EQ(found.size(), 2u);
  LogTooLongRouteLink("check", found[0]);
  char geodesic_text[32];
  std::snprintf(geodesic_text, sizeof geodesic_text, "%.1f", geodesic(kP1, latLon(0, 0)));
  EXPECT_EQ(texts(), std::vector<std::string>{
                         "[check] BQRZW0111E - The route link 11 from point 1 (47.370000, "
                         "8.540000) to point 2 (0.000000, 0.000000) is " +
                         std::string(geodesic_text) +
                         " m long between its points but 400.0 m long as stored; the journey "
                         "shapes over it are refused."});
}

// A point without position is left to the shape build (BQRZW0040E names it): no verdict here.
TEST_F(RouteLinkLengthsTest, PointWithoutPositionIsNotJudged) {
  SpatialCache cache = street(latLon(0, 0));
  cache.points.erase(2);
  EXPECT_TRUE(FindTooLongRouteLinks(cache, 50).empty());
  EXPECT_EQ(RouteLinkTooLong(routeLink(11, 1, 2, 400), cache, 50), std::nullopt);
  EXPECT_TRUE(texts().empty());
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
