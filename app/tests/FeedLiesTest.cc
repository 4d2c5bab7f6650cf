// A feed that lies, through the whole system on a simulated clock: one report of one bus dated a
// day ahead among its reports, and one delivery sent twice (a producer's retry). Against a run of
// the same feed without them, the bus's rows, speeds, forecasts and routing messages after the lie
// are those it had without it, every other bus's too, and each position is stored once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "app/tests/WholeLumo.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797238800;  // 2026-12-14T09:00:00Z, on the simulated clock
constexpr const char* kDay = "2026-12-14";
constexpr int kSeconds = 300;  // of feed, a delivery of each half fleet a second
constexpr int kLieAt = 90;     // seconds into the feed
constexpr const char* kLiar = "BUS001";

// What a bus left in the database after the lie; times in the tables are in nanoseconds.
struct Bus {
  long long rows = 0;               // vehicle_activity, all of them
  long long projected = 0;          // projected_activity, all of them
  std::vector<std::string> speeds;  // projected_activity after the lie, in time order
  long long forecasts = 0;          // kyv_forecast after the lie
  long long messages = 0;           // kyv_routing_message of those
};
using Buses = std::map<std::string, Bus>;

// `delivery` cut down to the VehicleActivity of `vehicle`.
std::string onlyVehicle(const std::string& delivery, const std::string& vehicle) {
  const std::string open = "   <VehicleActivity>", close = "   </VehicleActivity>\n";
  const std::size_t ref = delivery.find("<VehicleRef>" + vehicle + "</VehicleRef>");
  const std::size_t begin = delivery.rfind(open, ref);
  const std::size_t end = delivery.find(close, ref) + close.size();
  const std::size_t first = delivery.find(open);
  const std::size_t last = delivery.rfind(close) + close.size();
  return delivery.substr(0, first) + delivery.substr(begin, end - begin) + delivery.substr(last);
}

// Plays the fleet for kSeconds of the simulated clock; with `lie`, at kLieAt also the liar's report
// dated a day ahead and the second half fleet's delivery once more.
void play(bool lie, Buses& buses, std::string& log, lumotest::Metrics& metrics) {
  lumotest::WholeLumoOptions options;
  options.vehicles = 8;
  options.days = {{kDay, kStart - 300}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make(lie ? "lumo-feed-lies" : "lumo-feed-honest", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);
  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) {
    fleets.emplace_back(lumo->halfFleet(gzip));
    fleets.back().advance(300);
  }
  for (std::int64_t t = kStart; t <= kStart + kSeconds; ++t) {
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      ASSERT_TRUE(lumo->send(fleets[f], t * 1000, f == 1)) << "at " << t;
    }
    if (lie && t == kStart + kLieAt) {
      ASSERT_TRUE(lumo->sendText(onlyVehicle(fleets[0].delivery((t + 86400) * 1000), kLiar)));
      ASSERT_TRUE(lumo->send(fleets[1], t * 1000, true));
    }
    for (auto& fleet : fleets) fleet.advance(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  log = lumo->log(0);
  metrics = lumo->metrics(0);

  const std::string after = std::to_string((kStart + kLieAt) * 1'000'000'000LL);
  auto counts = [&](const std::string& sql, long long Bus::*field) {
    for (const auto& row : lumo->query(sql)) buses[row[0]].*field = std::stoll(row[1]);
  };
  counts("SELECT vehicle, COUNT(*) FROM vehicle_activity GROUP BY vehicle", &Bus::rows);
  counts("SELECT vehicle, COUNT(*) FROM projected_activity GROUP BY vehicle", &Bus::projected);
  counts("SELECT vehicle, COUNT(*) FROM kyv_forecast WHERE recordtime > " + after +
             " GROUP BY vehicle",
         &Bus::forecasts);
  counts(
      "SELECT f.vehicle, COUNT(*) FROM kyv_routing_message m JOIN kyv_forecast f"
      " ON m.forecastref = f.id WHERE f.recordtime > " +
          after + " GROUP BY f.vehicle",
      &Bus::messages);
  for (const auto& row : lumo->query("SELECT vehicle, recordtime, speed FROM projected_activity"
                                     " WHERE recordtime > " +
                                     after + " ORDER BY vehicle, recordtime")) {
    buses[row[0]].speeds.push_back(row[1] + " " + row[2]);
  }
}

TEST(FeedLies, AReportADayAheadAndADeliverySentTwiceCostOnlyThemselves) {
  const auto began = std::chrono::steady_clock::now();
  Buses honest, lying;
  std::string honest_log, lying_log;
  lumotest::Metrics honest_metrics, lying_metrics;
  ASSERT_NO_FATAL_FAILURE(play(false, honest, honest_log, honest_metrics));
  ASSERT_NO_FATAL_FAILURE(play(true, lying, lying_log, lying_metrics));

  ASSERT_EQ(honest.size(), 8u);
  ASSERT_GT(honest[kLiar].forecasts, 0) << honest_log;
  for (const auto& [vehicle, bus] : honest) {
    SCOPED_TRACE(vehicle);
    const Bus& lied = lying[vehicle];
    EXPECT_EQ(lied.rows, bus.rows);
    EXPECT_EQ(lied.projected, bus.projected);
    EXPECT_EQ(lied.speeds, bus.speeds);
    // The fusion recomputes at the first position past its interval; a position that lags the
    // clock on a busy machine moves a recomputation by a step, so the counts may differ a little.
    EXPECT_NEAR(lied.forecasts, bus.forecasts, 2 + bus.forecasts / 10);
    EXPECT_NEAR(lied.messages, bus.messages, 2 + bus.messages / 10);
  }
  // Each dropped at the conversion, counted and said there once; no later stage saw the lie.
  EXPECT_EQ(lying_metrics["siriHandler::SiriFlq"]["nFutureRecords"], 1);
  EXPECT_EQ(lying_metrics["siriHandler::SiriFlq"]["nRepeatedRecords"], 4);
  EXPECT_EQ(lumotest::occurrences(lying_log, "BQRZW0107E"), 1u) << lying_log;
  EXPECT_EQ(lumotest::occurrences(lying_log, "BQRZW0010E"), 1u) << lying_log;
  std::cout << kLiar << " honest/lying: rows " << honest[kLiar].rows << "/" << lying[kLiar].rows
            << ", forecasts after the lie " << honest[kLiar].forecasts << "/"
            << lying[kLiar].forecasts << ", routing messages " << honest[kLiar].messages << "/"
            << lying[kLiar].messages << "; test took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
}

}  // namespace
