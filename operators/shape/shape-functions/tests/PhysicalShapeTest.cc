/*
 * Tests building a physical journey shape from a sequence of stop links over a small hand-made
 * cache. The tests also cover the point and route-link sameness rules it relies on. Cases check
 * which point refs, leaving route links, positions and offsets come out, and how two stop links
 * are joined: at a shared point, by skipping a route link already walked, or at the stop when they
 * do not meet. Failure cases check that each bad input returns false with a cleared output and a
 * single log line. The last test compares offsets with GeographicLib lengths on a generated
 * network.
 */
#include "operators/shape/shape-functions/PhysicalShape.h"

#include <GeographicLib/Geodesic.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "operators/shape/shape-functions/tests/CacheFixture.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/geodesy-binding/PackedShape.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

using namespace testing;  // NOLINT: the fixture builders
using Keys = std::vector<std::string>;

// Points 1 to 7 (P1 ... P7) on a street grid in Zurich, all distinct; 8 has exactly P2's
// coordinates, 9 P2's but one ulp further north, 10 exactly P3's; 11 has no position.
// Route links r1 P1-P2, r2 P2-P3, r3 P3-P4, r4 P3-P5, r5 P6-P7, r20 P2-P3 again under another ref,
// r6 P8-P3, r7 P9-P3, r9 P8-P10, r10 P9-P3 (like r7), r11 P11-P3, r12 P1-P11.
LatLon P(int k) { return latLon(47.37 + 0.001 * k, 8.54 + 0.0013 * k * (k % 2 ? 1 : -1)); }
// S lies on none of the points P(k), so a vertex placed at the stop is told apart from any point.
const LatLon kStopS = latLon(47.3801, 8.5501);

// Returns the route links listed above by ref; any other ref gives a default RouteLink.
RouteLink r(int ref) {
  switch (ref) {
    case 1: return routeLink(1, 1, 2);
    case 2: return routeLink(2, 2, 3);
    case 3: return routeLink(3, 3, 4);
    case 4: return routeLink(4, 3, 5);
    case 5: return routeLink(5, 6, 7);
    case 20: return routeLink(20, 2, 3);
    case 6: return routeLink(6, 8, 3);
    case 7: return routeLink(7, 9, 3);
    case 9: return routeLink(9, 8, 10);
    case 10: return routeLink(10, 9, 3);
    case 11: return routeLink(11, 11, 3);
    case 12: return routeLink(12, 1, 11);
  }
  return {};
}

// Stop links 1, 4, 11 and 14 run A to S, 15 runs T to C and the rest run S to C, so a junction
// between consecutive stop links is placed at S. Journey shape 500 is stop link 1 followed by stop
// link 2.
SpatialCache network() {
  SpatialCache c;
  for (int k = 1; k <= 7; ++k) c.points[k] = P(k);
  c.points[8] = P(2);
  // nextafter toward 90 moves P2's latitude by one ulp, the smallest change that makes the
  // coordinates differ.
  c.points[9] = latLon(std::nextafter(P(2).latitude, 90.0), P(2).longitude);
  c.points[10] = P(3);
  c.stopPoints["S"] = kStopS;  // every second stop link starts at S
  putStopLink(c, 1, "A", "S", {r(1), r(2)});
  putStopLink(c, 2, "S", "C", {r(3)});
  putStopLink(c, 3, "S", "C", {r(2), r(4)});
  putStopLink(c, 4, "A", "S", {r(1)});
  putStopLink(c, 5, "S", "C", {r(5)});
  putStopLink(c, 6, "S", "C", {r(20), r(4)});
  putStopLink(c, 7, "S", "C", {r(6)});
  putStopLink(c, 8, "S", "C", {r(7)});
  putStopLink(c, 9, "S", "C", {r(9), r(4)});
  putStopLink(c, 10, "S", "C", {r(10), r(4)});
  putStopLink(c, 11, "A", "S", {r(1), r(2), r(3)});
  putStopLink(c, 12, "S", "C", {});
  putStopLink(c, 13, "S", "C", {r(11)});
  putStopLink(c, 14, "A", "S", {r(12)});
  putStopLink(c, 15, "T", "C", {r(5)});  // T has no position
  c.journeyShape[500] = {1, 2};
  return c;
}

// Expected vertex: the point ref, the ref of the route link leaving it (-1 at the last vertex) and
// its position.
struct Vertex {
  FLQ::int64 pointRef, linkRef;
  LatLon at;
};

TEST(PhysicalShapeSamePoint, RefsAndExactCoordinates) {
  const SpatialCache c = network();
  EXPECT_TRUE(IsSamePoint(c, 11, 11));  // equal refs need no position
  EXPECT_TRUE(IsSamePoint(c, 2, 8));
  EXPECT_FALSE(IsSamePoint(c, 2, 9));
  EXPECT_FALSE(IsSamePoint(c, 2, 3));
  EXPECT_FALSE(IsSamePoint(c, 2, 11));  // a point without position is not the same
  EXPECT_FALSE(IsSamePoint(c, 11, 2));
  // Route links count as the same when both ends are the same points, by ref or by exact
  // coordinates. r9 (P8-P10) matches r2 (P2-P3) through coordinates, while r10 starts one ulp off.
  EXPECT_TRUE(IsSameRouteLink(c, r(2), r(20)));
  EXPECT_TRUE(IsSameRouteLink(c, r(2), r(9)));
  EXPECT_FALSE(IsSameRouteLink(c, r(2), r(10)));
  EXPECT_FALSE(IsSameRouteLink(c, r(2), r(4)));  // same start, other end
}

class PhysicalShapeTest : public ZWLogger::testing::LogCapture {};

TEST_F(PhysicalShapeTest, VerticesOfAStopLinkSequence) {
  struct Case {
    const char* name;
    FLQ::list<FLQ::int64> stopLinks;
    std::vector<Vertex> vertices;
  };
  // When the next stop link starts where the previous one ended, the shared point is not repeated,
  // and a route link just walked is skipped. When the links do not meet, the next start point
  // keeps its ref but is placed at stop S, as P6 is in {4, 5}.
  const Case cases[] = {
      {"links meet at a point", {1, 2}, {{1, 1, P(1)}, {2, 2, P(2)}, {3, 3, P(3)}, {4, -1, P(4)}}},
      {"a stop on r2: walked once", {1, 3},
       {{1, 1, P(1)}, {2, 2, P(2)}, {3, 4, P(3)}, {5, -1, P(5)}}},
      {"links that do not meet: the junction at the stop", {4, 5},
       {{1, 1, P(1)}, {6, 5, kStopS}, {7, -1, P(7)}}},
      {"a shared route link under another ref", {1, 6},
       {{1, 1, P(1)}, {2, 2, P(2)}, {3, 4, P(3)}, {5, -1, P(5)}}},
      {"junction: equal coordinates under two refs meet", {4, 7},
       {{1, 1, P(1)}, {8, 6, P(2)}, {3, -1, P(3)}}},
      {"junction: one ulp apart do not meet", {4, 8},
       {{1, 1, P(1)}, {9, 7, kStopS}, {3, -1, P(3)}}},
      {"shared link: equal coordinates under other refs", {1, 9},
       {{1, 1, P(1)}, {2, 2, P(2)}, {3, 4, P(3)}, {5, -1, P(5)}}},
      {"shared link: one ulp apart is walked, placed at the stop", {1, 10},
       {{1, 1, P(1)}, {2, 2, P(2)}, {9, 10, kStopS}, {3, 4, P(3)}, {5, -1, P(5)}}},
      {"one stop link", {11}, {{1, 1, P(1)}, {2, 2, P(2)}, {3, 3, P(3)}, {4, -1, P(4)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JourneyShape out;
    // Arguments: journey pattern ref, the shape's id in the pattern, the version time, the stop
    // links in order, the cache and the output.
    ASSERT_TRUE(GetPhysicalJourneyShape("JP", 3, 1234, c.stopLinks, network(), out));
    EXPECT_EQ(out.journeyPatternRef, FLQ::ustring("JP"));
    EXPECT_EQ(out.journeyShapeInJourneyPattern_ID, 3);
    EXPECT_EQ(out.shapeVersionTime, 1234u);
    ASSERT_EQ(out.location.size(), c.vertices.size());
    // Decoding the packed shape gives y as latitude and x as longitude, compared to 1e-7 degrees.
    const GIS::PackedShape packed(out.shape);
    ASSERT_EQ(packed.vertexCount(), c.vertices.size());
    EXPECT_EQ(out.location[0].offset, 0.0);
    for (std::size_t k = 0; k < c.vertices.size(); ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(out.location[k].pointRef, c.vertices[k].pointRef);
      EXPECT_EQ(out.location[k].linkRef, c.vertices[k].linkRef);
      EXPECT_NEAR(packed.vertex(k).y, c.vertices[k].at.latitude, 1e-7);
      EXPECT_NEAR(packed.vertex(k).x, c.vertices[k].at.longitude, 1e-7);
      // Each vertex offset must be the packed shape's own cumulative offset at vertex k.
      EXPECT_EQ(out.location[k].offset, double(GIS::shapeOffsetAt(out.shape, k)));
    }
    EXPECT_TRUE(texts().empty());
  }
}

TEST_F(PhysicalShapeTest, Failures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    FLQ::list<FLQ::int64> stopLinks;
    LatLon p1;  // position of point 1
    Keys texts;
  };
  // In the NaN and latitude-91 cases 4 points are collected but the shape comes out empty, which
  // is logged as a mismatch of points and shape size.
  const Case cases[] = {
      {"a stop link without route links", {1, 12, 2}, P(1),
       {"[AppendToPhysicalRawShape] BQRZW0037E - There are no route links defined for the stop "
        "link 12 (S->C)."}},
      {"a start point without position", {1, 13}, P(1),
       {"[AppendStopShape] BQRZW0040E - Cannot get the coordinate information for the point 11."}},
      {"the final point without position", {14}, P(1),
       {"[AppendToPhysicalRawShape] BQRZW0040E - Cannot get the coordinate information for the "
        "point 11."}},
      {"an unknown stop link", {1, 99}, P(1),
       {"[GetPhysicalJourneyShape] BQRZW0039E - Cannot get the detail information of the stop "
        "link 99."}},
      {"links that do not meet, the stop without position", {4, 15}, P(1),
       {"[AppendStopShape] BQRZW0038E - Cannot get the coordinate information for the stop T."}},
      {"no stop links: no vertex", {}, P(1),
       {"[GetPhysicalJourneyShape] BQRZW0026E - Mismatched journey shape for the journey pattern "
        "JP : points(0), shape size(0)."}},
      {"a NaN coordinate", {1, 2}, latLon(nan, 8.5),
       {"[GetPhysicalJourneyShape] BQRZW0026E - Mismatched journey shape for the journey pattern "
        "JP : points(4), shape size(0)."}},
      {"a latitude out of range", {11}, latLon(91, 8.5),
       {"[GetPhysicalJourneyShape] BQRZW0026E - Mismatched journey shape for the journey pattern "
        "JP : points(4), shape size(0)."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    SpatialCache cache = network();
    // Only point 1 changes between cases; it is the point the NaN and out-of-range cases corrupt.
    cache.points[1] = c.p1;
    JourneyShape out;
    // The output starts dirty, so the test shows a failure clears location and shape while still
    // setting the pattern ref, id and version time.
    out.location.resize(2);
    out.shape = {1, 2, 3};
    bool result = true;
    // Bad input must be reported through the result and the log, never by an exception.
    EXPECT_NO_THROW(result = GetPhysicalJourneyShape("JP", 3, 1234, c.stopLinks, cache, out));
    EXPECT_FALSE(result);
    EXPECT_EQ(out.journeyPatternRef, FLQ::ustring("JP"));
    EXPECT_EQ(out.journeyShapeInJourneyPattern_ID, 3);
    EXPECT_EQ(out.shapeVersionTime, 1234u);
    EXPECT_TRUE(out.location.empty());
    EXPECT_TRUE(out.shape.empty());
    EXPECT_EQ(texts(), c.texts);
  }
}

TEST_F(PhysicalShapeTest, ByJourneyShapeId) {
  JourneyShape out;
  // The int64 overload looks up journey shape 500 (stop links 1 then 2) in the cache and yields
  // the same 4 vertices as stop links {1, 2}.
  ASSERT_TRUE(GetPhysicalJourneyShape("JP", 1, 7, FLQ::int64{500}, network(), out));
  EXPECT_EQ(out.location.size(), 4u);

  out.journeyPatternRef = "kept";
  // An unknown shape id fails before anything is written, so the earlier output, including the
  // pattern ref, stays as it was.
  EXPECT_FALSE(GetPhysicalJourneyShape("JP", 1, 7, FLQ::int64{501}, network(), out));
  EXPECT_EQ(out.journeyPatternRef, FLQ::ustring("kept"));
  EXPECT_EQ(out.location.size(), 4u);
  EXPECT_EQ(texts(), Keys{"[GetPhysicalJourneyShape] BQRZW0041E - Cannot get the stop links for "
                          "the journey shape 501."});
}

// A junction needs the previous stop link; called outside GetPhysicalJourneyShape's walk it may
// be missing.
TEST_F(PhysicalShapeTest, JunctionWithAnUnknownPreviousStopLink) {
  const SpatialCache cache = network();
  FLQ::list<ShapeLocation> location;
  FLQ::list<FLQ::float64> shape;
  // Seq 1 makes stop link 2 follow 98, which the cache lacks, so the junction check cannot be
  // made. Nothing is appended and only the BQRZW0039E key is logged.
  EXPECT_FALSE(AppendStopShape({98, 2}, 1, cache.stopLinkMap.at(2), r(3), cache, 0, 0, location,
                               shape));
  EXPECT_TRUE(location.empty());
  EXPECT_TRUE(shape.empty());
  EXPECT_EQ(messageKeys(), Keys{"[AppendStopShape] BQRZW0039E"});
}

// The point form: the junction rule over bare coordinates, the last of the previous stop link's
// points against the point. Stop link 5 (S to C) follows 4, whose points (P1, P2 unless a case
// gives others) end at P2; 15 starts at T, which has no position.
TEST_F(PhysicalShapeTest, PointFormJunctionRule) {
  const LatLon nearP2 = latLon(std::nextafter(P(2).latitude, 90.0), P(2).longitude);
  struct Case {
    const char* name;
    FLQ::list<FLQ::int64> stopLinks;
    FLQ::int32 stopLinkSeq, startPointIndex, handledPoints;
    FLQ::int64 stopLink;
    LatLon point;
    std::optional<LatLon> appended;  // nullopt: false, nothing appended
    Keys logged;
    FLQ::list<LatLon> previousPoints = {P(1), P(2)};
  };
  // A junction is judged only after the first stop link, and only at the first point when
  // startPointIndex and handledPoints are both 0. There the point is kept if it exactly equals the
  // last previous point. Otherwise the start stop's position replaces it, so the stop's position
  // is needed only in that case.
  const Case cases[] = {
      {"first stop link: the point", {4, 5}, 0, 0, 0, 4, P(6), P(6), {}},
      {"junction, the same position: the point", {4, 5}, 1, 0, 0, 5, P(2), P(2), {}},
      {"junction, one ulp apart: the start stop", {4, 5}, 1, 0, 0, 5, nearP2, kStopS, {}},
      {"junction, apart: the start stop", {4, 5}, 1, 0, 0, 5, P(6), kStopS, {}},
      {"after the first point: no junction", {4, 5}, 1, 0, 1, 5, P(6), P(6), {}},
      {"first point skipped as shared: no junction", {4, 5}, 1, 1, 0, 5, P(6), P(6), {}},
      {"junction, previous stop link unknown", {98, 5}, 1, 0, 0, 5, P(2), std::nullopt,
       {"[AppendStopShape] BQRZW0039E - Cannot get the detail information of the stop link 98."}},
      {"junction, apart, the start stop without position", {4, 15}, 1, 0, 0, 15, P(6),
       std::nullopt,
       {"[AppendStopShape] BQRZW0038E - Cannot get the coordinate information for the stop T."}},
      {"junction, the same position, the start stop without position: the point", {4, 15}, 1, 0,
       0, 15, P(2), P(2), {}},
      {"junction without the previous stop link's points", {4, 5}, 1, 0, 0, 5, P(2), std::nullopt,
       {"[AppendStopShape] BQRZW0039E - Cannot get the detail information of the stop link 4."},
       {}},
      {"no previous points needed away from a junction", {4, 5}, 1, 0, 1, 5, P(6), P(6), {}, {}},
  };
  const SpatialCache cache = network();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // The shape starts non-empty to show the call appends latitude then longitude rather than
    // replacing the list.
    FLQ::list<FLQ::float64> shape = {1.0, 2.0};
    const bool result =
        AppendStopShape(c.stopLinks, c.stopLinkSeq, cache.stopLinkMap.at(c.stopLink), c.point,
                        cache, c.startPointIndex, c.handledPoints, c.previousPoints, shape);
    EXPECT_EQ(result, c.appended.has_value());
    FLQ::list<FLQ::float64> expected = {1.0, 2.0};
    if (c.appended) expected.insert(expected.end(), {c.appended->latitude, c.appended->longitude});
    EXPECT_EQ(shape, expected);
    EXPECT_EQ(texts(), c.logged);
  }
}

// Vertex offsets are the geodesic lengths along the packed polyline (GeographicLib, within 1 cm)
// and the vertices the points of the route links (within the 5.3 mm of packing).
TEST_F(PhysicalShapeTest, OffsetsAreGeodesicLengths) {
  NetworkOptions options;
  options.stops_per_pattern = 20;
  options.vertices_per_pattern = 300;
  const SyntheticNetwork net = SyntheticNetwork::city(1, options);
  const SyntheticPattern& p = net.patterns()[0];
  JourneyShape out;
  // The shape is built from the pattern's journey shape ref, through the id overload, over the
  // cache the generator filled.
  ASSERT_TRUE(GetPhysicalJourneyShape(p.journeyPatternRef, 1, 0, p.journeyShapeRef, net.cache(),
                                      out));
  ASSERT_EQ(out.location.size(), p.pointRefs.size());
  const GIS::PackedShape packed(out.shape);
  const auto& geod = GeographicLib::Geodesic::WGS84();
  double total = 0;
  for (std::size_t k = 0; k < out.location.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(out.location[k].pointRef, p.pointRefs[k]);
    double s;
    // The generator's coordinates are interleaved: latitude at 2k, longitude at 2k+1.
    geod.Inverse(packed.vertex(k).y, packed.vertex(k).x, p.coordinates[2 * k],
                 p.coordinates[2 * k + 1], s);
    ASSERT_LT(s, 0.0053);
    if (k > 0) {
      // Lengths are summed between packed vertices, not source points, so packing error is not
      // mistaken for an offset error.
      geod.Inverse(packed.vertex(k - 1).y, packed.vertex(k - 1).x, packed.vertex(k).y,
                   packed.vertex(k).x, s);
      total += s;
    }
    ASSERT_NEAR(out.location[k].offset, total, 0.01);
  }
  EXPECT_TRUE(texts().empty());
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
