// The passes of a shape near a position: shapes that run by one place more than once, each pass
// with its own nearest point, and the nearest point of the whole shape unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "records/Datum.h"

namespace GIS {
namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;

constexpr double kLat0 = 60.17, kLon0 = 24.90;
constexpr double kMetresPerDegree = 111320.0;
constexpr double kRadius = 50;

using Local = std::pair<double, double>;  // metres east, north of (kLat0, kLon0)

std::pair<double, double> toDegrees(const Local& p) {
  return {kLat0 + p.second / kMetresPerDegree,
          kLon0 + p.first / (kMetresPerDegree * std::cos(kLat0 * M_PI / 180))};
}

// The polyline through `corners`, with a vertex at least every 50 m.
FLQ::list<FLQ::uint32> localShape(const std::vector<Local>& corners) {
  FLQ::list<FLQ::float64> coordinates;
  for (std::size_t c = 0; c + 1 < corners.size(); ++c) {
    const auto [x0, y0] = corners[c];
    const auto [x1, y1] = corners[c + 1];
    const int steps = static_cast<int>(std::ceil(std::hypot(x1 - x0, y1 - y0) / 50));
    for (int s = 0; s < steps; ++s) {
      const auto [lat, lon] = toDegrees({x0 + (x1 - x0) * s / steps, y0 + (y1 - y0) * s / steps});
      coordinates.push_back(lat);
      coordinates.push_back(lon);
    }
  }
  const auto [lat, lon] = toDegrees(corners.back());
  coordinates.push_back(lat);
  coordinates.push_back(lon);
  return toShape(Datum::Wgs84, coordinates);
}

TEST(Passes, ShapesThatRunByAPlaceMoreThanOnce) {
  struct Case {
    const char* name;
    std::vector<Local> corners;
    Local position;
    std::vector<double> offsets;  // of the passes, metres; none when fewer than two
  };
  const std::vector<Local> out_and_back = {{0, 0}, {3000, 0}, {0, 0}};
  const Case cases[] = {
      {"plain shape", {{0, 0}, {3000, 0}}, {1000, 10}, {}},
      {"out and back", out_and_back, {1000, 10}, {1000, 5000}},
      {"out and back, beyond the radius", out_and_back, {1000, 60}, {}},
      // The shape turns back near the position: way out and way back are two passes.
      {"out and back, at the turn", out_and_back, {2980, 5}, {2980, 3020}},
      {"loop through its own start",
       {{0, 0}, {1000, 0}, {1000, 1000}, {0, 1000}, {0, 0}},
       {10, -10},
       {10, 4000}},
      {"figure-eight crossing",
       {{0, 0}, {1000, 1000}, {1000, 0}, {0, 1000}, {0, 2000}},
       {500, 510},
       {714, 3128}},
      {"hairpin whose turn lies beyond the radius",
       {{0, 0}, {500, 0}, {500, 60}, {0, 60}},
       {250, 30},
       {250, 810}},
      {"turn within the radius", {{0, 0}, {500, 0}, {500, 40}, {0, 40}}, {490, 20}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = localShape(c.corners);
    const PackedShape shape(words);
    const auto [lat, lon] = toDegrees(c.position);
    std::vector<ShapePoint> passes(3);
    const ShapePoint nearest = projectOntoShapePasses(shape, lat, lon, kRadius, passes);
    const ShapePoint alone = projectOntoShape(shape, lat, lon);
    EXPECT_EQ(nearest.distance, alone.distance);
    EXPECT_EQ(nearest.offset, alone.offset);
    EXPECT_EQ(nearest.latitude, alone.latitude);
    EXPECT_EQ(nearest.longitude, alone.longitude);
    EXPECT_EQ(nearest.seqnum, alone.seqnum);
    ASSERT_EQ(passes.size(), c.offsets.size());
    bool holds_nearest = c.offsets.empty();
    for (std::size_t i = 0; i < passes.size(); ++i) {
      // Local metres against the ellipsoid's: a few parts in a thousand.
      EXPECT_NEAR(passes[i].offset, c.offsets[i], 1 + 0.005 * c.offsets[i]) << i;
      EXPECT_LT(passes[i].distance, kRadius);
      EXPECT_LE(shapeOffsetAt(words, passes[i].seqnum), passes[i].offset);
      EXPECT_GE(shapeOffsetAt(words, passes[i].seqnum + 1), passes[i].offset);
      if (i > 0) EXPECT_LT(passes[i - 1].offset, passes[i].offset);
      holds_nearest =
          holds_nearest || (passes[i].offset == alone.offset && passes[i].seqnum == alone.seqnum &&
                            passes[i].distance == alone.distance);
    }
    EXPECT_TRUE(holds_nearest);
  }
}

// A zig-zag running by one place a hundred times: only the nearest few passes are kept and
// refined, the nearest point's among them, in shape order.
TEST(Passes, MostKeepsTheNearestPasses) {
  std::vector<Local> corners;
  for (int k = 0; k < 100; ++k) corners.push_back({k % 2 ? 60.0 : -60.0, 2.0 * k});
  const auto words = localShape(corners);
  const auto [lat, lon] = toDegrees({0, 100});
  std::vector<ShapePoint> all, few;
  projectOntoShapePasses(PackedShape(words), lat, lon, kRadius, all);
  const ShapePoint nearest = projectOntoShapePasses(PackedShape(words), lat, lon, kRadius, few, 4);
  EXPECT_GE(all.size(), 20u);
  ASSERT_EQ(few.size(), 4u);
  std::vector<double> distances;
  for (const ShapePoint& p : all) distances.push_back(p.distance);
  std::sort(distances.begin(), distances.end());
  bool holds_nearest = false;
  for (std::size_t i = 0; i < few.size(); ++i) {
    EXPECT_LE(few[i].distance, distances[3] + 0.1) << i;
    if (i > 0) {
      EXPECT_LT(few[i - 1].offset, few[i].offset);
    }
    holds_nearest = holds_nearest || few[i].offset == nearest.offset;
  }
  EXPECT_TRUE(holds_nearest);
}

TEST(Passes, NoRadiusIsTheNearestPointAlone) {
  const auto words = localShape({{0, 0}, {3000, 0}, {0, 0}});
  const auto [lat, lon] = toDegrees({1000, 10});
  std::vector<ShapePoint> passes(2);
  for (double radius : {0.0, -1.0, std::nan("")}) {
    SCOPED_TRACE(radius);
    const ShapePoint p = projectOntoShapePasses(PackedShape(words), lat, lon, radius, passes);
    EXPECT_EQ(p.offset, projectOntoShape(PackedShape(words), lat, lon).offset);
    EXPECT_TRUE(passes.empty());
  }
}

}  // namespace
}  // namespace GIS
