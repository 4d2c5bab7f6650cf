// Out-and-back lines through the whole system on a simulated clock: every bus drives out to the
// centre and back over the same points, some of them first seen on their way back. Every position
// after a journey's first is placed on the pass the bus is on, no position goes backward, and no
// forecast names as next stop a stop the bus has passed.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "app/tests/WholeLumo.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"

namespace {

using lumotest::WholeLumo;
using Network = com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork;
using Pattern = com::orvik::qrl::pendar::lumo::main::testing::SyntheticPattern;

constexpr std::int64_t kStart = 1797238800;  // 2026-12-14T09:00:00Z, on the simulated clock
constexpr const char* kDay = "2026-12-14";
constexpr int kSeconds = 1500;  // of feed: two journeys of 750 s
constexpr int kEvery = 10;      // seconds between deliveries
// A pass is wrong when the offset lies this far from the bus's: the two passes of a place lie
// twice its distance from the turn apart, and within the on-route distance (50 m) of the turn the
// street is one stretch whose earlier pass is taken.
constexpr double kWrong = 120;

// Metres along the journey shape of the point `nominal` metres along a fleet line: the shape's
// vertices lie evenly along the line, and the route links between them carry the shape's measure.
double shapeOffset(const Pattern& pattern, double nominal, double line_length) {
  const std::size_t links = pattern.routeLinks.size();
  const double step = line_length / static_cast<double>(links);
  double offset = 0;
  for (std::size_t k = 0; k < links; ++k) {
    const double length = pattern.routeLinks[k].length;
    if (nominal <= step) return offset + length * nominal / step;
    offset += length;
    nominal -= step;
  }
  return offset;
}

TEST(LoopRoutes, OutAndBackBusesStayOnTheirPass) {
  const auto began = std::chrono::steady_clock::now();
  lumotest::WholeLumoOptions options;
  options.vehicles = 8;
  options.out_and_back = true;
  options.days = {{kDay, kStart - 300}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-loop-routes", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);

  const lumo::tools::FleetOptions& fleet_options = lumo->fleetOptions();
  const Network network =
      Network::onFleet(lumo::tools::SyntheticFleet(fleet_options), fleet_options, {});
  std::map<std::string, const Pattern*> patterns;
  std::map<std::string, double> stop_offsets;
  for (const auto& p : network.patterns()) {
    patterns[p.journeyPatternRef] = &p;
    for (std::size_t s = 0; s < p.stopRefs.size(); ++s)
      stop_offsets[p.stopRefs[s]] = p.stopOffsets_m[s];
  }

  // Where each bus is at each delivery: (vehicle, journey, record time in ns) → shape offset.
  std::map<std::tuple<std::string, std::string, long long>, double> truth;
  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) {
    fleets.emplace_back(lumo->halfFleet(gzip));
    fleets.back().advance(300);
  }
  for (std::int64_t t = kStart; t <= kStart + kSeconds; t += kEvery) {
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      for (const auto& v : fleets[f].vehicles()) {
        char vehicle[16], journey[32];
        std::snprintf(vehicle, sizeof vehicle, "BUS%03d", v.number);
        std::snprintf(journey, sizeof journey, "%d-%d-%d", 10 + v.line, v.number, v.journey);
        const auto& pattern = *patterns.at("JP" + std::to_string(v.line + 1));
        truth[{vehicle, journey, t * 1'000'000'000LL}] =
            shapeOffset(pattern, v.offset_m, fleet_options.line_length_m);
      }
      ASSERT_TRUE(lumo->send(fleets[f], t * 1000, f == 1)) << "at " << t;
      fleets[f].advance(kEvery);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  const std::string log = lumo->log(0);

  // Positions: a journey's first may lie on either pass; every later one on the bus's.
  long long rows = 0, wrong = 0, first_wrong = 0;
  std::set<std::pair<std::string, std::string>> seen;
  for (const auto& row :
       lumo->query("SELECT vehicle, datedvehiclejourneyref, recordtime, projectedoffset"
                   " FROM projected_activity ORDER BY vehicle, recordtime")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end()) << row[0] << " " << row[1] << " " << row[2];
    ++rows;
    const bool first = seen.insert({row[0], row[1]}).second;
    const bool off = std::fabs(std::stod(row[3]) - it->second) > kWrong;
    if (off && first) ++first_wrong;
    if (off && !first) {
      ++wrong;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << row[2] << ": placed at " << row[3]
                    << ", the bus is at " << it->second;
    }
  }
  EXPECT_EQ(rows, static_cast<long long>(truth.size()));
  EXPECT_EQ(lumotest::occurrences(log, "BQRZW0057E"), 0u);

  // Forecasts: the first stop named lies ahead of the bus, but for a journey's first position.
  long long forecasts = 0, passed = 0;
  for (const auto& row : lumo->query(
           "SELECT f.vehicle, f.datedvehiclejourneyref, f.recordtime, s.stop FROM kyv_forecast f"
           " JOIN kyv_forecast_stop s ON s.forecastref = f.id AND s.seq = (SELECT MIN(seq) FROM"
           " kyv_forecast_stop WHERE forecastref = f.id)")) {
    const auto it = truth.find({row[0], row[1], std::stoll(row[2])});
    ASSERT_NE(it, truth.end());
    const auto first = truth.lower_bound({row[0], row[1], 0});
    if (first == it) continue;
    ++forecasts;
    if (stop_offsets.at(row[3]) < it->second - kWrong) {
      ++passed;
      ADD_FAILURE() << row[0] << " (" << row[1] << ") at " << it->second << ": next stop " << row[3]
                    << " at " << stop_offsets.at(row[3]);
    }
  }
  EXPECT_GT(forecasts, 0) << log;
  std::cout << "positions " << rows << ", on the wrong pass " << wrong << " (journeys' first "
            << first_wrong << "), BQRZW0057E " << lumotest::occurrences(log, "BQRZW0057E")
            << ", forecasts " << forecasts << " naming a passed stop " << passed << "; test took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
}

}  // namespace
