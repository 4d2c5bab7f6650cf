/*
 * Checks projPointToShapeVincentyOffset, which fills a distance, offset, coordinates and segment
 * record, against testing::referenceProjection for random positions near city, far and inter-city
 * shapes. Other cases pin down the exact results at vertices and at the ends of a shape, for a
 * one-vertex shape, for bad input, and the use of the shape's own ellipsoid. project wraps the
 * call so that each test reads a fresh record.
 */
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>
#include <string>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/geodesy-binding/tests/ShapeFixtures.h"
#include "platform/runtime/Tuple.h"
#include "records/Datum.h"

namespace GIS {
namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;

// The record the vehicle projection hands in.
struct Projection : FLQ::TupleBase<Projection> {
  // Each field starts at a value the projections here never return. A field the call leaves
  // unwritten then fails the check.
  FLQ::float64 distance = -1;
  FLQ::float64 offset = -1;
  FLQ::float64 latitude = -1;
  FLQ::float64 longitude = -1;
  FLQ::uint64 seqnum = 99;
  FLQ_TUPLE(Projection,
            "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,uint64 "
            "seqnum>",
            distance, offset, latitude, longitude, seqnum)
};

Projection project(const FLQ::list<FLQ::uint32>& shape, double lat, double lon) {
  Projection out;
  projPointToShapeVincentyOffset(shape, lat, lon, out);
  return out;
}

// Positions scattered around a shape: a random vertex, moved a random distance in a random
// direction.
std::vector<gis::point2d_t<double>> positionsNear(const PackedShape& shape, int count,
                                                  double max_off, unsigned seed) {
  // Each position is a random vertex moved by a GeographicLib direct step. remainder brings
  // longitudes back into [-180, 180] after crossing the antimeridian, so 180.3 becomes -179.7.
  const auto& geod = GeographicLib::Geodesic::WGS84();
  std::mt19937 rng(seed);
  // Needs at least one vertex. With zero vertices the upper bound would wrap around.
  std::uniform_int_distribution<std::size_t> vertex(0, shape.vertexCount() - 1);
  std::uniform_real_distribution<double> azimuth(0, 360), off(0, max_off);
  std::vector<gis::point2d_t<double>> positions;
  for (int i = 0; i < count; ++i) {
    const auto v = shape.vertex(vertex(rng));
    double lat, lon;
    geod.Direct(v.y, v.x, azimuth(rng), off(rng), lat, lon);
    positions.emplace_back(lat, std::remainder(lon, 360));
  }
  return positions;
}

void expectMatchesReference(const FLQ::list<FLQ::uint32>& words,
                            const std::vector<gis::point2d_t<double>>& positions) {
  const PackedShape shape(words);
  // Counts positions where our point and the reference point lie more than 1 cm apart.
  std::size_t other_road = 0;
  for (const auto& p : positions) {
    SCOPED_TRACE(std::to_string(p.y) + "," + std::to_string(p.x));
    const Projection ours = project(words, p.y, p.x);
    const testing::Reference ref = testing::referenceProjection(shape, p.y, p.x);
    EXPECT_NEAR(ours.distance, ref.distance, 0.001);
    // The segment index must name a real segment, so k + 1 is a vertex of the shape.
    ASSERT_LT(ours.seqnum + 1, shape.vertexCount());
    // The offset must lie between the offsets of the segment's two end vertices.
    EXPECT_LE(shapeOffsetAt(words, ours.seqnum), ours.offset);
    EXPECT_GE(shapeOffsetAt(words, ours.seqnum + 1), ours.offset);
    double apart;
    GeographicLib::Geodesic::WGS84().Inverse(ours.latitude, ours.longitude, ref.latitude,
                                             ref.longitude, apart);
    if (apart > 0.01) {
      // Two stretches of road equally near to within a millimetre: either is right, but the point
      // must lie on the shape.
      ++other_road;
      // The point we chose must itself lie on the shape: re-projecting it gives under 1 mm.
      EXPECT_LT(testing::referenceProjection(shape, ours.latitude, ours.longitude).distance, 0.001);
      continue;
    }
    // Offsets are float32: 1 cm, or two float steps on very long shapes.
    EXPECT_NEAR(ours.offset, ref.offset, std::max(0.01, 2.5e-7 * ref.offset));
    // With the same point, the segment must match the reference's exactly.
    EXPECT_EQ(ours.seqnum, ref.segment);
  }
  // Ties may explain at most one position in twenty, so 5 of 100.
  EXPECT_LE(other_road, positions.size() / 20);
}

TEST(Projection, NearestPointOfALongCityShape) {
  const auto words = toShape(Datum::Wgs84, testing::cityShape(1000, 59.91, 10.75));
  // 100 positions within 80 m of a 1000-vertex shape.
  expectMatchesReference(words, positionsNear(PackedShape(words), 100, 80, 3));
}

TEST(Projection, PositionsFarFromTheShape) {
  const auto words = toShape(Datum::Wgs84, testing::cityShape(300, 45.76, 4.83, 5));
  // Positions up to 20 km away, where many segments are nearly equally distant.
  expectMatchesReference(words, positionsNear(PackedShape(words), 40, 20000, 9));
}

TEST(Projection, InterCityShapeWithLongSegments) {
  // 150 vertices, steps of 5 to 40 km: segment bulges matter for the pruning here.
  const auto words = toShape(Datum::Wgs84, testing::cityShape(150, 62.0, 9.0, 13, 5000, 40000));
  expectMatchesReference(words, positionsNear(PackedShape(words), 40, 30000, 17));
}

// One shape straddles longitude 180 and one lies at 84.5 N, where meridians converge.
TEST(Projection, ShapesAcrossTheAntimeridianAndNearThePole) {
  const auto fiji = toShape(Datum::Wgs84, testing::cityShape(200, -17.8, 179.95, 21));
  expectMatchesReference(fiji, positionsNear(PackedShape(fiji), 30, 200, 23));
  const auto arctic = toShape(Datum::Wgs84, testing::cityShape(200, 84.5, 20.0, 25));
  expectMatchesReference(arctic, positionsNear(PackedShape(arctic), 30, 200, 27));
}

TEST(Projection, VerticesProjectOntoThemselvesWithTheirOffsets) {
  const auto words = toShape(Datum::Wgs84, testing::cityShape(60, 59.91, 10.75));
  const PackedShape shape(words);
  for (std::size_t k = 0; k < shape.vertexCount(); ++k) {
    SCOPED_TRACE(k);
    const auto v = shape.vertex(k);
    const Projection out = project(words, v.y, v.x);
    EXPECT_LT(out.distance, 1e-6);
    // The offset must equal the stored float offset exactly, with no rounding from the projection.
    EXPECT_EQ(out.offset, double(shapeOffsetAt(words, k)));
    EXPECT_EQ(out.latitude, v.y);
    EXPECT_EQ(out.longitude, v.x);
    // The segment ending at the vertex, or starting at it.
    EXPECT_TRUE(out.seqnum + 1 == k || out.seqnum == k || (k == 0 && out.seqnum == 0));
  }
}

TEST(Projection, EndsOfTheShape) {
  // A straight shape due east along 60 N: 0.00, 0.01, 0.02 degrees of longitude.
  const auto words = toShape(Datum::Wgs84, {60, 10, 60, 10.01, 60, 10.02});
  const double total = shapeOffsetAt(words, 2);
  struct Case {
    const char* name;
    double lat, lon;
    double offset;
    FLQ::uint64 seqnum;
  };
  // Positions before the start clamp to offset 0 on segment 0. Positions beyond the end clamp to
  // the total on segment 1, the last segment.
  const Case cases[] = {
      {"before the start", 60, 9.99, 0, 0},    {"at the start", 60, 10, 0, 0},
      {"at the end", 60, 10.02, total, 1},     {"beside the start", 60.001, 10, 0, 0},
      {"beyond the end", 60, 10.03, total, 1}, {"beside the end", 59.999, 10.02, total, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Projection out = project(words, c.lat, c.lon);
    // The ends are geodesics, not the parallel: a point due north of the start projects a few
    // millimetres beyond it.
    EXPECT_NEAR(out.offset, c.offset, 0.01);
    EXPECT_EQ(out.seqnum, c.seqnum);
  }
  // Beside the middle of the second segment.
  const Projection mid = project(words, 60.0005, 10.015);
  EXPECT_EQ(mid.seqnum, 1u);
  // The offset lands within half a metre of the midpoint between the segment's end offsets.
  EXPECT_NEAR(mid.offset, (shapeOffsetAt(words, 1) + total) / 2, 0.5);
  EXPECT_NEAR(mid.distance, 55.7, 0.1);
}

// A single vertex forms segment 0 on its own, and every position projects onto that vertex at
// offset 0.
TEST(Projection, OneVertexShape) {
  const auto words = toShape(Datum::Wgs84, {52.52, 13.405});
  const Projection out = project(words, 52.521, 13.405);
  // 0.001 degrees of latitude is about 111.3 m.
  EXPECT_NEAR(out.distance, 111.3, 0.1);
  EXPECT_EQ(out.offset, 0);
  EXPECT_EQ(out.seqnum, 0u);
  EXPECT_NEAR(out.latitude, 52.52, 1e-7);
}

TEST(Projection, BadInputGivesNaNAndNeverThrows) {
  const auto good = toShape(Datum::Wgs84, {60, 10, 60, 10.01});
  const double nan = std::nan("");
  struct Case {
    const char* name;
    FLQ::list<FLQ::uint32> shape;
    double lat, lon;
  };
  // An infinite latitude counts as out of range, like 90.5.
  const Case cases[] = {
      {"empty shape", {}, 60, 10},
      {"no vertices", toShape(Datum::Wgs84, {}), 60, 10},
      {"foreign words", {7, 7, 7, 7, 7, 7, 7}, 60, 10},
      {"NaN latitude", good, nan, 10},
      {"NaN longitude", good, 60, nan},
      {"latitude out of range", good, 90.5, 10},
      {"longitude out of range", good, 60, -181},
      {"infinite", good, std::numeric_limits<double>::infinity(), 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // out starts at -1 and 99, so the NaNs and the zero must come from the call itself.
    Projection out;
    EXPECT_NO_THROW(projPointToShapeVincentyOffset(c.shape, c.lat, c.lon, out));
    EXPECT_TRUE(std::isnan(out.distance));
    EXPECT_TRUE(std::isnan(out.offset));
    EXPECT_TRUE(std::isnan(out.latitude));
    EXPECT_TRUE(std::isnan(out.longitude));
    EXPECT_EQ(out.seqnum, 0u);
  }
}

// The same coordinates packed on Airy 1830 and on WGS84 give different offsets. The projection of
// the last vertex must return the Airy offset, so it takes the ellipsoid from the shape's words.
TEST(Projection, UsesTheShapesEllipsoid) {
  const auto coordinates = testing::cityShape(50, 53.3, -6.26);
  const auto airy = toShape(Datum::Airy1830, coordinates);
  const auto wgs = toShape(Datum::Wgs84, coordinates);
  const auto v = PackedShape(airy).vertex(49);
  EXPECT_EQ(project(airy, v.y, v.x).offset, double(shapeOffsetAt(airy, 49)));
  EXPECT_NE(shapeOffsetAt(airy, 49), shapeOffsetAt(wgs, 49));
}

}  // namespace
}  // namespace GIS
