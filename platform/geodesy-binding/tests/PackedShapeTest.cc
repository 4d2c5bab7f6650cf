/*
 * Checks the packed shape format: a header word, then coordinates quantised to 32-bit words, with
 * geodesic offsets along the polyline. It covers the word layout, the round-trip precision,
 * offsets and segment bearings on each datum's ellipsoid, the vertex count taken from the word
 * count, and the errors for bad coordinates, unknown datums and foreign words. toShape packs;
 * shapeSize, shapeOffsetAt and PackedShape read the words back.
 */
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <random>
#include <string>

#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/geodesy-binding/PackedShape.h"
#include "platform/geodesy-binding/tests/ShapeFixtures.h"
#include "records/Datum.h"

namespace GIS {
namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;

TEST(PackedShape, FourWordsPerVertexWithCoordinatesInWords4kPlus1And4kPlus2) {
  const FLQ::list<FLQ::float64> coordinates = {59.91, 10.75, 59.92, 10.76, 59.93, 10.78};
  const auto shape = toShape(Datum::Wgs84, coordinates);
  // Three vertices take 11 words, two fewer than one header plus four words for each vertex.
  ASSERT_EQ(shape.size(), 11u);
  EXPECT_EQ(shapeSize(shape), 3u);
  EXPECT_EQ(shape[0], 0x53480100u);  // "SH", version 1, WGS84
  for (std::size_t k = 0; k < 3; ++k) {
    SCOPED_TRACE(k);
    // Latitude plus 90 is scaled from 180 degrees onto the full uint32 range, and longitude plus
    // 180 from 360 degrees, with rounding to the nearest unit.
    EXPECT_EQ(shape[4 * k + 1], std::llround((coordinates[2 * k] + 90) * 4294967295.0 / 180));
    EXPECT_EQ(shape[4 * k + 2], std::llround((coordinates[2 * k + 1] + 180) * 4294967295.0 / 360));
  }
}

TEST(PackedShape, CoordinatesSurviveWithinOneCentimetre) {
  const auto& geod = GeographicLib::Geodesic::WGS84();
  // A fixed seed keeps the 5000 random positions the same on every run.
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> lat(-90, 90), lon(-180, 180);
  // Both poles, both ends of the longitude range, the origin and a longitude just below zero probe
  // the edges of the scaling.
  FLQ::list<FLQ::float64> coordinates = {90, 180, -90, -180, 0, 0, 0, 180, 45.5, -0.0000001};
  for (int i = 0; i < 5000; ++i) {
    coordinates.push_back(lat(rng));
    coordinates.push_back(lon(rng));
  }
  const auto words = toShape(Datum::Wgs84, coordinates);
  const PackedShape shape(words);
  ASSERT_EQ(shape.vertexCount(), coordinates.size() / 2);
  double worst = 0;
  for (std::size_t k = 0; k < shape.vertexCount(); ++k) {
    const auto v = shape.vertex(k);
    double s;
    // vertex() gives latitude in y and longitude in x.
    geod.Inverse(coordinates[2 * k], coordinates[2 * k + 1], v.y, v.x, s);
    worst = std::max(worst, s);
  }
  // At most half a unit each way: 2.3 mm north-south and 4.7 mm east-west at the equator.
  EXPECT_LT(worst, 0.0053) << worst;
}

TEST(PackedShape, OffsetsAreGeodesicLengthsOfTheDecodedPolyline) {
  struct Case {
    const char* name;
    const Datum& datum;
    const gis::datum_t& ellipsoid;
  };
  const Case cases[] = {{"Wgs84", Datum::Wgs84, gis::datum_t::WGS_84},
                        {"Airy1830", Datum::Airy1830, gis::datum_t::AIRY_1830},
                        {"Grs80", Datum::Grs80, gis::datum_t::GRS_80},
                        {"Intl1924", Datum::Intl1924, gis::datum_t::INTL_1924}};
  const auto coordinates = testing::cityShape(400, 51.5, -0.12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto words = toShape(c.datum, coordinates);
    // Mapped by name: Airy1830 and Grs80 have swapped numbers in the two enumerations.
    EXPECT_EQ(words[0] & 0xff, static_cast<FLQ::uint32>(c.ellipsoid.ID));
    const PackedShape shape(words);
    const GeographicLib::Geodesic geod(c.ellipsoid.a, c.ellipsoid.f);
    double total = 0;
    // The first vertex's offset is exactly zero, not just close to it.
    EXPECT_EQ(shapeOffsetAt(words, 0), 0.0f);
    for (std::size_t k = 1; k < shape.vertexCount(); ++k) {
      const auto a = shape.vertex(k - 1), b = shape.vertex(k);
      double s, azi1, azi2;
      geod.Inverse(a.y, a.x, b.y, b.x, s, azi1, azi2);
      total += s;
      // The stored offset must track the running sum of GeographicLib segment lengths to 1 cm
      // across all 400 vertices. The check uses ASSERT, so the first drift stops the case at that
      // vertex.
      ASSERT_NEAR(shapeOffsetAt(words, k), total, 0.01) << k;
      ASSERT_GE(shapeOffsetAt(words, k), shapeOffsetAt(words, k - 1));
      // 1e-5 degrees: 2 mm across at 10 km.
      ASSERT_NEAR(std::remainder(shape.segmentBearing(k - 1) - azi1, 360), 0, 1e-5);
    }
    // Asking past the last vertex, even at index 2^30, gives the last vertex's offset instead of
    // failing.
    EXPECT_EQ(shapeOffsetAt(words, shape.vertexCount()),
              shapeOffsetAt(words, shape.vertexCount() - 1));
    EXPECT_EQ(shapeOffsetAt(words, 1u << 30), shapeOffsetAt(words, shape.vertexCount() - 1));
  }
}

TEST(PackedShape, PointCountRule) {
  struct Case {
    std::size_t words;
    FLQ::uint64 points;
  };
  // The rule is floor((words + 1) / 4). For example, 7 words give 2 vertices and 6 words give 1.
  const Case cases[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {6, 1}, {7, 2}, {10, 2}, {11, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    // All the words are zero, so the count depends on the length alone and not on a valid header.
    EXPECT_EQ(shapeSize(FLQ::list<FLQ::uint32>(c.words, 0)), c.points);
  }
  // An empty list has no header word. It must throw, with this exact message.
  try {
    shapeSize({});
    FAIL() << "an empty shape must be refused";
  } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
    EXPECT_STREQ(e.what(), "invalid Shape object");
  }
  EXPECT_THROW(shapeOffsetAt({}, 0), FLQ::FLQRuntimeInvalidArgumentException);
}

TEST(PackedShape, BadInput) {
  // No coordinates still give a one-word shape, with zero vertices and offset 0 at index 0.
  const auto none = toShape(Datum::Wgs84, {});
  EXPECT_EQ(none.size(), 1u);
  EXPECT_EQ(shapeSize(none), 0u);
  EXPECT_EQ(shapeOffsetAt(none, 0), 0.0f);

  const double nan = std::nan("");
  // An odd count of values, a NaN, latitudes beyond either pole and longitudes beyond either end
  // are all refused.
  const FLQ::list<FLQ::float64> bad[] = {{59.9, 10.7, 59.91}, {59.9, nan},  {91, 10},
                                         {-90.5, 10},         {45, 180.01}, {45, -200}};
  for (const auto& coordinates : bad) {
    EXPECT_THROW(toShape(Datum::Wgs84, coordinates), FLQ::FLQRuntimeInvalidArgumentException);
  }

  // An enumeration whose only name is unknown to the binding. Datums are mapped by name, so
  // packing with it must throw.
  struct Unknown : FLQ::Enum {
    static const Names& names() {
      static const Names kNames = {"Bessel1841"};
      return kNames;
    }
    Unknown() : Enum(names(), 0u) {}
  };
  EXPECT_THROW(toShape(Unknown(), {1, 2}), FLQ::FLQRuntimeInvalidArgumentException);

  // Words that are not a packed shape: no offsets, but no crash either.
  const FLQ::list<FLQ::uint32> foreign = {1, 2, 3, 4, 5, 6, 7};
  // These words do not form a valid shape. A query on them reads as invalid and gives a NaN
  // offset.
  EXPECT_FALSE(PackedShape(foreign).valid());
  EXPECT_TRUE(std::isnan(shapeOffsetAt(foreign, 1)));
}

}  // namespace
}  // namespace GIS
