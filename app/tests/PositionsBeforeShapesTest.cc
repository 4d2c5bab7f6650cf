// Positions that come in before the day's shapes are published, as at a restart with a feed that
// sends at once: lumo starts on a simulated clock five minutes before its scheduler's time, so the
// fleet's first four minutes are stored while no journey pattern has a shape yet. Once the clock
// passes the scheduler's time and the day's shapes are published, every one of those positions
// must have been projected, in its bus's order, and none dropped.
#include <gtest/gtest.h>

#include <string>

#include "app/tests/WholeLumo.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr const char* kScheduledAt = "08:05";
constexpr std::int64_t kAfterSchedule = kStart + 6 * 60;

TEST(PositionsBeforeShapes, AreProjectedOnceTheShapesArePublished) {
  lumotest::WholeLumoOptions options;
  options.vehicles = 8;
  options.days = {{kDay, kStart}};
  options.clock_start_s = kStart;
  options.settings["pttAdapter::Schedule"] = {{"time", kScheduledAt}};
  std::string why;
  auto lumo = WholeLumo::make("lumo-positions-before-shapes", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);

  const long long positions = lumo->playHalfFleets(kStart, 4 * 60, 10);
  ASSERT_GT(positions, 0) << "a delivery failed";
  ASSERT_EQ(lumo->waitForCount("vehicle_activity", positions, 60), positions) << lumo->log(0);
  // The positions did come first: nothing projected, no refresh yet.
  ASSERT_EQ(lumo->count("projected_activity"), 0) << lumo->log(0);
  ASSERT_EQ(lumo->count("refresh_result"), 0) << lumo->log(0);

  lumo->setClock(kAfterSchedule);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 60)) << lumo->log(0);
  EXPECT_EQ(lumo->waitForCount("projected_activity", positions, 60), positions) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  // Each bus's positions stored in the order of their recorded times.
  const auto out_of_order = lumo->query(
      "SELECT COUNT(*) FROM projected_activity p WHERE EXISTS (SELECT 1 FROM projected_activity q"
      " WHERE q.vehicle = p.vehicle AND q.recordtime < p.recordtime AND q.id > p.id)");
  EXPECT_EQ(out_of_order.at(0).at(0), "0");
  const lumotest::Metrics metrics = lumo->metrics(0);
  EXPECT_EQ(metrics.at("siriHandler::RouteAnnotatedSiri").at("nReleasedLHS"), positions);
  EXPECT_EQ(metrics.at("siriHandler::RouteAnnotatedSiri").at("nHeldDroppedLHS"), 0);
}

}  // namespace
