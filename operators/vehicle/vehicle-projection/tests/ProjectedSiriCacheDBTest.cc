/*
 * Checks that the cache operator turns each projected row into a cache row whose map x and y come
 * from the raw reported position rather than the projected one, copies the other fields through
 * unchanged, and passes the window marker on after the rows.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/vehicle-projection/ProjectedSiriCacheDB.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriHandler {
namespace {

using FLQ::testing::OperatorHarness;

ProjectedActivityRow row(double projected_offset, double projected_lat) {
  ProjectedActivityRow r;
  r.datedVehicleJourneyRef = "J";
  r.dataFrameRef = "F";
  r.vehicle = "v";
  r.recordTime = FLQ::timestamp(1700000000, 5, 3);
  r.rawLongitude = 24.9;
  r.rawLatitude = 60.17;
  r.projectedLongitude = 24.95;
  r.projectedLatitude = projected_lat;
  r.projectedOffset = projected_offset;
  r.distance = 12;
  r.atStop = "A";
  r.speed = 4.5;
  r.onRoute = "on";
  r.delay = "30";
  r.validFlag = "ok";
  r.timeOffset = "t";
  r.nearestStopID = "S1";
  return r;
}

TEST(ProjectedSiriCacheDB, MapCoordinatesOfTheReportedPosition) {
  auto h = OperatorHarness::of<ProjectedSiriCacheDB>({.name = "siriHandler::ProjectedSiriCacheDB"});
  h->push(row(100, 60.2), 0);
  h->push(row(900, 61.0), 0);
  h->push(FLQ::Punctuation::WindowMarker, 0);
  double y = 0, x = 0;
  // This is the raw position that row() gives both rows; they differ only in projected latitude
  // and offset, so equal x and y on both show the projected values are not used.
  GIS::wgs84toOpenLayer(60.17, 24.9, y, x);
  auto out = h->tuples<ProjectedActivityCacheRow>(0);
  ASSERT_EQ(out.size(), 2u);
  for (const auto& r : out) {
    EXPECT_EQ(r.x, x);
    EXPECT_EQ(r.y, y);
  }
  // With x and y unequal, a cache row that swapped them would fail the checks above.
  EXPECT_NE(x, y);
  const ProjectedActivityCacheRow& r = out[0];
  EXPECT_EQ(r.recordTime, FLQ::timestamp(1700000000, 5, 3));
  EXPECT_EQ(r.projectedOffset, 100);
  EXPECT_EQ(r.rawLatitude, 60.17);
  EXPECT_EQ(r.atStop, "A");
  EXPECT_EQ(r.speed, 4.5);
  EXPECT_EQ(r.onRoute, "on");
  EXPECT_EQ(r.delay, "30");
  EXPECT_EQ(r.validFlag, "ok");
  EXPECT_EQ(r.nearestStopID, "S1");
  EXPECT_EQ(h->describe(0).back(), 'W');
}

}  // namespace
}  // namespace siriHandler
