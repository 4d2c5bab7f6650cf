/*
 * Drives BusRouteProjection through the operator harness. The tests check that each record gets
 * its own projection and that the window marker is passed on. They check that records the binding
 * cannot project are logged, counted and dropped while later records still flow. They also check
 * that a malformed initialProjection stops the operator from being built.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;
using testing::makeRoute;

// A sentinel no real projection gives.
const char* const kInitial = "{distance=-1.0,offset=-2.0,latitude=-3.0,longitude=-4.0,seqnum=99}";

// kInitial is set as initialProjection so that a test can see no output ever carries the sentinel
// instead of a real projection.
std::unique_ptr<OperatorHarness> projection() {
  return OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection", .constants = {{"initialProjection", kInitial}}});
}

// Builds a report at `offset` along the route, moved `north_m` off it. The report carries the
// route's own shape and journey pattern, so the projection has everything it needs.
RouteAnnotatedActivity at(const testing::SyntheticRoute& route, const char* vehicle, double offset,
                          double north_m) {
  RouteAnnotatedActivity r;
  r.siri.vehicle = vehicle;
  r.siri.journeyPatternRef = route.shape.journeyPatternRef;
  auto [lat, lon] = route.positionAt(offset, north_m);
  r.siri.latitude = lat;
  r.siri.longitude = lon;
  r.shape = route.shape;
  return r;
}

// The two routes lie far apart, so a projection leaking from one record to the next would show.
// Offsets are checked within 3 m and distances within 1 m.
TEST(BusRouteProjection, EachRecordCarriesItsOwnProjection) {
  const auto east = makeRoute("E", 1, 30, 100, 5);
  const auto north = makeRoute("N", 2, 30, 100, 5, 60.30, 25.10);
  auto h = projection();
  h->push(at(east, "v1", 1234, 10), 0);
  h->push(at(north, "v2", 310, -25), 0);
  h->push(FLQ::Punctuation::WindowMarker, 0);
  auto out = h->tuples<ProjectedActivity>(0);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].route, at(east, "v1", 1234, 10));
  EXPECT_NEAR(out[0].pos.offset, 1234, 3.0);
  EXPECT_NEAR(out[0].pos.distance, 10, 1.0);
  EXPECT_EQ(out[0].pos.seqnum, 12u);
  EXPECT_EQ(out[1].route.siri.vehicle, "v2");
  EXPECT_NEAR(out[1].pos.offset, 310, 3.0);
  // The distance is unsigned: the second report lies 25 m south (north_m -25), yet 25 is expected.
  EXPECT_NEAR(out[1].pos.distance, 25, 1.0);
  EXPECT_EQ(out[1].pos.seqnum, 3u);
  EXPECT_EQ(h->describe(0).back(), 'W');
  // The sentinel's seqnum must appear nowhere in the output, not even in v1's first projection.
  EXPECT_EQ(h->describe(0).find("seqnum=99"), std::string::npos);
}

// Records the binding cannot project are logged and dropped; the operator goes on.
TEST(BusRouteProjection, UnprojectableRecordsAreDropped) {
  const auto route = makeRoute("E", 1, 10, 100, 5);
  struct Case {
    const char* name;
    RouteAnnotatedActivity record;
    const char* message;
  };
  // Each case breaks exactly one thing in an otherwise good record. The two shape faults share one
  // message and the two position faults share another.
  RouteAnnotatedActivity empty_shape = at(route, "v", 100, 0);
  empty_shape.shape.shape.clear();
  RouteAnnotatedActivity foreign_shape = at(route, "v", 100, 0);
  foreign_shape.shape.shape = {7, 7, 7, 7, 7, 7, 7};
  RouteAnnotatedActivity nan_position = at(route, "v", 100, 0);
  nan_position.siri.latitude = std::numeric_limits<double>::quiet_NaN();
  RouteAnnotatedActivity off_the_globe = at(route, "v", 100, 0);
  off_the_globe.siri.longitude = 200;
  const Case cases[] = {{"empty shape", empty_shape, "BQRZW0026E"},
                        {"foreign words", foreign_shape, "BQRZW0026E"},
                        {"NaN latitude", nan_position, "BQRZW0008E"},
                        {"longitude beyond 180", off_the_globe, "BQRZW0008E"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh harness per case keeps nInvalidProjections at exactly the one bad record.
    auto h = projection();
    h->push(c.record, 0);
    // A good record after the bad one shows the operator keeps running and emits only that record.
    h->push(at(route, "ok", 450, 3), 0);
    EXPECT_FALSE(h->failed());
    EXPECT_TRUE(h->logged(c.message));
    EXPECT_EQ(h->metric("nInvalidProjections"), 1);
    auto out = h->tuples<ProjectedActivity>(0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].route.siri.vehicle, "ok");
  }
}

TEST(BusRouteProjection, BadInitialProjectionFailsStartUp) {
  EXPECT_THROW(OperatorHarness::of<BusRouteProjection>(
                   {.name = "p", .constants = {{"initialProjection", "{distance=x}"}}}),
               FLQ::FLQRuntimeOperatorException);
}

}  // namespace
}  // namespace siriHandler
