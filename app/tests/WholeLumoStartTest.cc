// lumo's sources start on ports of their own: a free port that another process takes before lumo
// binds it costs a start on other ones, and the feed reaches lumo, not that process.
#include <gtest/gtest.h>

#include "app/tests/WholeLumo.h"
#include "platform/testing/TakenLoopbackPort.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z

TEST(WholeLumoStart, SourcesStartOnOtherPortsWhenOneIsTaken) {
  lumotest::WholeLumoOptions options;
  options.days = {{"2026-12-14", kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-port-taken", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  lumo::testing::TakenLoopbackPort taken;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  EXPECT_TRUE(taken.handedOut());
  const lumo::tools::SyntheticFleet fleet(lumo->halfFleet(false));
  ASSERT_TRUE(lumo->send(fleet, kStart * 1000));
  const auto vehicles = static_cast<long long>(fleet.vehicles().size());
  EXPECT_EQ(lumo->waitForCount("vehicle_activity", vehicles, 30), vehicles) << lumo->log(0);
  EXPECT_EQ(lumo->stop(), 0) << lumo->log(0);
}

}  // namespace
