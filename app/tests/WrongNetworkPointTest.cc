// A wrong point in the network tables, on the whole lumo (app/lumo.yaml, SQLite, a simulated
// clock): one point of the first line's route moved to the antipode of the point before it, the
// lengths of its route links left as they were, as a slip in a real table would leave them. The
// daily refresh must say so (the two route links through that point named, the line's journeys
// refused and counted, the day recorded as failed), the other line must run as before, and no bus
// may be placed thousands of kilometres along a shape.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr int kStepSeconds = 10;
constexpr int kFeedSeconds = 10 * 60;

long long number(const std::vector<std::vector<std::string>>& rows) {
  return rows.empty() || rows[0].empty() || rows[0][0].empty() ? 0 : std::stoll(rows[0][0]);
}

TEST(WrongNetworkPoint, IsSaidAndItsJourneysAreRefusedAndCounted) {
  lumotest::WholeLumoOptions options;
  options.lines = 2;
  options.vehicles = 4;
  options.days = {{kDay, kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-wrong-network-point", options, &why);
  ASSERT_NE(lumo, nullptr) << why;

  // A point in the middle of the first line's route, taken to the antipode of the point before it.
  const auto patterns =
      lumo->query("SELECT DISTINCT journeypatternref FROM dated_call ORDER BY journeypatternref");
  ASSERT_EQ(patterns.size(), 2u);
  const std::string broken = patterns[0][0];
  const std::string sound = patterns[1][0];
  const auto route = lumo->query(
      "SELECT DISTINCT r.routelinkref, r.startpointref, r.endpointref FROM"
      " journey_pattern_stop_link j JOIN stop_link_route_link s ON s.stoplinkref = j.stoplinkref"
      " JOIN route_link r ON r.routelinkref = s.routelinkref WHERE j.journeypatternref = '" +
      broken + "' ORDER BY r.routelinkref");
  ASSERT_GE(route.size(), 6u);
  const std::string before = route[route.size() / 2][1];
  const std::string moved = route[route.size() / 2][2];
  lumo->execute(
      "UPDATE spatial_point SET latitude = -(SELECT latitude FROM spatial_point WHERE"
      " pointref = " +
      before +
      "), longitude = (SELECT CASE WHEN longitude > 0 THEN"
      " longitude - 180 ELSE longitude + 180 END FROM spatial_point WHERE pointref = " +
      before + ") WHERE pointref = " + moved);
  const long long broken_journeys = number(lumo->query(
      "SELECT COUNT(DISTINCT datedvehiclejourneyref) FROM dated_call WHERE journeypatternref = '" +
      broken + "'"));
  const long long journeys =
      number(lumo->query("SELECT COUNT(DISTINCT datedvehiclejourneyref) FROM dated_call"));
  ASSERT_GT(broken_journeys, 0);
  ASSERT_GT(journeys, broken_journeys);

  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);
  const long long positions = lumo->playHalfFleets(kStart, kFeedSeconds, kStepSeconds);
  ASSERT_GE(positions, 0) << "a delivery failed";
  EXPECT_EQ(lumo->waitForCount("vehicle_activity", positions, 60), positions);
  EXPECT_GT(lumo->waitForCount("eta_forecast", 1, 30), 0) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  const auto refresh = lumo->query("SELECT * FROM refresh_result");
  const auto link_lines = lumo->logLines("BQRZW0111E");
  const auto error_lines = lumo->logLines(" ERROR ");
  const std::string journeys_of =
      "(SELECT DISTINCT datedvehiclejourneyref FROM dated_call WHERE"
      " journeypatternref = '";
  auto of = [&](const std::string& what, const std::string& pattern) {
    return number(lumo->query("SELECT " + what +
                              " FROM projected_activity WHERE"
                              " datedvehiclejourneyref IN " +
                              journeys_of + pattern + "')"));
  };
  auto forecasts = [&](const std::string& pattern) {
    return number(lumo->query("SELECT COUNT(*) FROM eta_forecast WHERE datedvehiclejourneyref IN " +
                              journeys_of + pattern + "')"));
  };
  std::cout << "point " << moved << " of " << broken << " moved; refresh_result:";
  for (const auto& row : refresh) {
    for (const auto& v : row) std::cout << " " << v;
  }
  std::cout << "\n  error lines " << error_lines.size() << ", route-link lines "
            << link_lines.size() << ", BQRZW0101I " << lumo->logLines("BQRZW0101I").size()
            << ", BQRZW0102E " << lumo->logLines("BQRZW0102E").size() << "\n  " << broken
            << ": projected rows " << of("COUNT(*)", broken) << ", largest offset "
            << of("CAST(MAX(projectedoffset) AS INTEGER)", broken) << " m, forecasts "
            << forecasts(broken) << "\n  " << sound << ": projected rows " << of("COUNT(*)", sound)
            << ", largest offset " << of("CAST(MAX(projectedoffset) AS INTEGER)", sound)
            << " m, forecasts " << forecasts(sound) << "\n";
  for (const auto& line : error_lines) std::cout << "  " << line.substr(0, 300) << "\n";

  // The two route links through the moved point, each said once, naming it.
  ASSERT_EQ(link_lines.size(), 2u);
  for (const auto& line : link_lines) EXPECT_NE(line.find("point " + moved), std::string::npos);
  // The day failed, the broken line's journeys counted as refused, the others assigned.
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(number(lumo->query("SELECT status FROM refresh_result")), 0);
  EXPECT_EQ(number(lumo->query("SELECT refuseddvj FROM refresh_result")), broken_journeys);
  EXPECT_EQ(number(lumo->query("SELECT totaldvj FROM refresh_result")), journeys);
  EXPECT_EQ(lumo->count("journey_assignment"), journeys - broken_journeys);
  EXPECT_TRUE(lumo->logLines("BQRZW0101I").empty());
  EXPECT_EQ(lumo->logLines("BQRZW0102E").size(), 1u);
  // The broken line's buses are placed on no shape; the other line is placed and forecast.
  EXPECT_EQ(of("COUNT(*)", broken), 0);
  EXPECT_GT(of("COUNT(*)", sound), 0);
  EXPECT_LT(of("MAX(projectedoffset)", sound), 100000);
  EXPECT_GT(forecasts(sound), 0);
}

}  // namespace
