// A vehicle driving a small synthetic route through the whole projection road, operators wired as
// in the processing element: shape join, projection, stop join, validation and bus positions.
#include <gtest/gtest.h>

#include <random>

#include "operators/vehicle/bus-position/BusPosition.h"
#include "operators/vehicle/vehicle-projection/BusRouteProjection.h"
#include "operators/vehicle/vehicle-projection/ProjectedSiriDB.h"
#include "operators/vehicle/vehicle-projection/RouteAnnotatedSiri.h"
#include "operators/vehicle/vehicle-projection/StopAnnotatedProjectedSiri.h"
#include "operators/vehicle/vehicle-projection/tests/ProjectionSettings.h"
#include "operators/vehicle/vehicle-projection/tests/SyntheticRoute.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;

using testing::kBusPosition;
using testing::kJoin;

// One activity goes in per report, and exactly one tuple must come out of each stage for it, the
// off-route report included.
TEST(ProjectionStream, VehicleDrivingASyntheticRoute) {
  // Port 1 takes the route shape and port 0 the vehicle activities; the stop join is wired the
  // same way.
  auto shape_join = OperatorHarness::of<RouteAnnotatedSiri>(
      {.name = "siriHandler::RouteAnnotatedSiri", .constants = kJoin, .inputs = 2});
  auto projection = OperatorHarness::of<BusRouteProjection>(
      {.name = "siriHandler::BusRouteProjection",
       .constants = {{"initialProjection",
                      "{distance=0.0,offset=0.0,latitude=0.0,"
                      "longitude=0.0,seqnum=0}"}}});
  auto stop_join = OperatorHarness::of<StopAnnotatedProjectedSiri>(
      {.name = "siriHandler::StopAnnotatedProjectedSiri", .constants = kJoin, .inputs = 2});
  auto validation = OperatorHarness::of<ProjectedSiriDB>(
      {.name = "siriHandler::ProjectedSiriDB", .constants = testing::kValidation});
  auto bus_position = OperatorHarness::of<BusPosition>(
      {.name = "siriHandler::BusPosition", .constants = kBusPosition});
  // Projection fans out: the stop join and the bus-position operator receive the same tuples, so
  // positions[i] matches rows[i].
  shape_join->op().connectOutput(0, projection->op().inputReceiver(0));
  projection->op().connectOutput(0, stop_join->op().inputReceiver(0));
  projection->op().connectOutput(0, bus_position->op().inputReceiver(0));
  stop_join->op().connectOutput(0, validation->op().inputReceiver(0));

  // About 2 km, a vertex every 50 m, a stop every 400 m.
  const testing::SyntheticRoute route = testing::makeRoute("P1", 5, 41, 50, 8);
  // Route data goes in before any activity, so the joins already hold shape and stops when the
  // first report arrives.
  shape_join->push(route.shape, 1);
  stop_join->push(route.stops, 1);

  // 8 m/s, a report every 10 s, a few metres of noise; at stop on every stop's offset.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> noise(-3, 3);
  // Report 11, at 880 m, is moved 200 m north instead of by noise, putting it beyond
  // offRouteDistance.
  const int kOffRouteReport = 11;
  int reports = 0;
  // Offsets 0, 80, 160 and so on up to the route length, about 26 reports.
  for (double offset = 0; offset <= route.length(); offset += 80, ++reports) {
    VehicleActivity a;
    a.vehicle = "bus-1";
    a.journeyPatternRef = "P1";
    a.datedVehicleJourneyRef = "J1";
    a.dataFrameRef = "2024-05-01";
    a.recordTime = FLQ::timestamp(1714550400 + 10 * reports, 0, 0);
    // Only offsets that are multiples of 400 are at a stop: reports 0, 5, 10, 15, 20 and 25. That
    // gives the six at-stop rows, and report i sits at stop i/5+1.
    a.atStop = std::fmod(offset, 400.0) < 1;
    auto [lat, lon] =
        route.positionAt(offset + noise(random), reports == kOffRouteReport ? 200 : noise(random));
    a.latitude = lat;
    a.longitude = lon;
    shape_join->push(a, 0);
  }

  auto rows = validation->tuples<ProjectedActivityRow>(0);
  auto positions = bus_position->tuples<BusPositionRecord>(0);
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(reports));
  ASSERT_EQ(positions.size(), rows.size());
  ASSERT_EQ(stop_join->tuples<StopAnnotatedProjection>(0).size(), rows.size());

  // Starting at -1 lets the first offset, 0, pass the strictly-increasing check.
  double previous = -1;
  int at_stop_rows = 0;
  for (int i = 0; i < reports; ++i) {
    SCOPED_TRACE(i);
    const ProjectedActivityRow& row = rows[i];
    const BusPositionRecord& position = positions[i];
    EXPECT_EQ(position.offset, row.projectedOffset);
    EXPECT_EQ(position.journeyShapeInJourneyPattern_ID, 5);
    if (i == kOffRouteReport) {
      EXPECT_EQ(row.onRoute, "off");
      EXPECT_EQ(row.speed, -4);
      EXPECT_NEAR(row.distance, 200, 5);
      EXPECT_FALSE(position.onRoute);
      // The off-route row is skipped, so the next row is compared with report 10's offset.
      continue;
    }
    EXPECT_EQ(row.onRoute, "on");
    EXPECT_TRUE(position.onRoute);
    EXPECT_GT(row.projectedOffset, previous);
    previous = row.projectedOffset;
    // Report 0 has no earlier report to rate a speed from, so the 7 to 9 m/s band around 8 m/s
    // starts at report 1.
    if (i > 0) {
      EXPECT_GT(row.speed, 7);
      EXPECT_LT(row.speed, 9);
    }
    if (row.atStop == "A") {
      ++at_stop_rows;
      EXPECT_EQ(row.validFlag, "nearAlong");
      EXPECT_EQ(row.nearestStopID, "P1-S" + std::to_string(i / 5 + 1));
    } else {
      EXPECT_EQ(row.validFlag, "notValidated");
    }
  }
  EXPECT_EQ(at_stop_rows, 6);
  // The log is one for the process; the harness made last captures it.
  EXPECT_TRUE(bus_position->logged("[offRoute] BQRZW0054E - The vehicle bus-1(J1) is off route"));
  EXPECT_TRUE(bus_position->logged("Received " + std::to_string(reports) + " real time"));
}

}  // namespace
}  // namespace siriHandler
