// The day change without a restart, on a simulated clock (lumo run --clock-file): lumo starts
// ten simulated minutes before midnight UTC with the first day loaded, and the fleet plays on
// across midnight while the test moves the clock file along with the recorded times. The scheduler
// must load the next day during the feed, reusing the shapes of the first (none built again), one
// refresh result must stand per day, the history notices of the new day must reach the history's
// queries, and the forecasts must go on across midnight without a gap longer than the fusion's
// update interval.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kMidnight = 1797292800;  // 2026-12-15T00:00:00Z
constexpr const char* kFirstDay = "2026-12-14";
constexpr const char* kSecondDay = "2026-12-15";
constexpr int kStepSeconds = 1;            // the simulated clock moves in these steps
constexpr long long kUpdateInterval = 10;  // etaUpdateInterval of app/lumo.yaml, seconds

TEST(DayChange, TheNextDayLoadsDuringTheFeedAndForecastsGoOn) {
  const auto began = std::chrono::steady_clock::now();
  const std::int64_t first_s = kMidnight - 10 * 60;
  const std::int64_t last_s = kMidnight + 5 * 60;
  lumotest::WholeLumoOptions options;
  options.vehicles = 8;
  // The first day's journeys began five minutes before the feed; the second day's at midnight.
  options.days = {{kFirstDay, first_s - 300}, {kSecondDay, kMidnight}};
  options.clock_start_s = first_s;
  std::string why;
  auto lumo = WholeLumo::make("lumo-day-change", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kFirstDay, 30)) << lumo->log(0);
  const long long first_day_journeys = lumo->count("journey_assignment");

  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) {
    fleets.emplace_back(lumo->halfFleet(gzip));
    fleets.back().advance(300);
  }
  for (std::int64_t t = first_s; t <= last_s; t += kStepSeconds) {
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      ASSERT_TRUE(lumo->send(fleets[f], t * 1000, f == 1)) << "at " << t;
      fleets[f].advance(kStepSeconds);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  EXPECT_TRUE(lumo->waitForRefresh(kSecondDay, 30)) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  // One refresh result per day, both complete; the second day assigned to the first day's shapes.
  const auto refresh = lumo->query("SELECT date, status FROM refresh_result ORDER BY date");
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[0], (std::vector<std::string>{kFirstDay, "1"}));
  EXPECT_EQ(refresh[1], (std::vector<std::string>{kSecondDay, "1"}));
  EXPECT_EQ(lumo->count("journey_shape"), options.lines);
  EXPECT_EQ(lumo->logLines("BQRZW0042I").size(), static_cast<std::size_t>(options.lines))
      << "shapes created";
  EXPECT_EQ(std::stoll(lumo->query("SELECT COUNT(*) FROM journey_assignment WHERE date = '" +
                                   std::string(kSecondDay) + "'")[0][0]),
            first_day_journeys);

  // The new day's history queries (one per reused shape) went out and were run.
  EXPECT_GE(lumotest::lineCount(lumo->dataFolder() / "history-query-notify.csv"),
            static_cast<std::size_t>(options.lines));
  const lumotest::Metrics metrics = lumo->metrics(0);
  for (const char* query : {"JourneyShapeHistory::historyDBQuery::HistoryUpdateIDQueryResult",
                            "JourneyShapeHistory::historyDBQuery::NotifiedHistory"}) {
    EXPECT_GE(metrics.at(query).at("nTuplesProcessed"), options.lines) << query;
  }

  // Forecasts on either side of midnight, with no gap longer than the update interval.
  std::vector<long long> times;
  for (const auto& row : lumo->query("SELECT DISTINCT forecasttime FROM kyv_forecast"
                                     " ORDER BY forecasttime")) {
    times.push_back(std::stoll(row[0]) / 1000000000);
  }
  ASSERT_FALSE(times.empty());
  EXPECT_LT(times.front(), kMidnight - 5 * 60);
  EXPECT_GT(times.back(), kMidnight + 3 * 60);
  long long widest = 0, widest_at = 0;
  for (std::size_t i = 1; i < times.size(); ++i) {
    if (times[i] - times[i - 1] > widest) {
      widest = times[i] - times[i - 1];
      widest_at = times[i - 1];
    }
  }
  // The fusion recomputes at the first position once more than the interval has passed: at the
  // clock's next step, or a little later when the positions lag the clock. The clock runs some
  // thirty times faster than real time, so the few tens of milliseconds a position may take
  // through the processing elements on a busy machine are a few simulated seconds.
  constexpr long long kLagSteps = 3;
  EXPECT_LE(widest, kUpdateInterval + (1 + kLagSteps) * kStepSeconds)
      << "after " << widest_at - kMidnight << " s past midnight";
  std::cout << "day-change test took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s; widest forecast gap " << widest << " s\n";
}

}  // namespace

// PostgreSQL stopped for 20 s across the simulated midnight: the next day's load waits for it and
// then loads, and the trajectory store reconnects and stores, once the server is back, the whole
// journeys that ended before the outage but were not quiet long enough until after it.
TEST(DayChange, TheNextDayLoadsAfterADatabaseOutageAcrossMidnight) {
  const std::int64_t first_s = kMidnight - 15 * 60;
  const std::int64_t down_s = kMidnight - 10;
  const std::int64_t last_s = kMidnight + 4 * 60;
  lumotest::WholeLumoOptions options;
  options.backend = "postgresql";
  options.days = {{kFirstDay, first_s - 300}, {kSecondDay, kMidnight}};
  options.clock_start_s = first_s;
  // Each line's third vehicle starts a journey as the feed starts and ends it some twelve minutes
  // later, before the outage; it counts as finished four minutes after its last position, after
  // the outage. The store looks every 30 s.
  options.settings["JourneyShapeHistory::TrajectoryStore"] = {{"quietSeconds", "240"},
                                                              {"periodSeconds", "30"}};
  std::string why;
  auto lumo = WholeLumo::make("lumo-day-change-outage", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kFirstDay, 30)) << lumo->log(0);

  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) {
    fleets.emplace_back(lumo->halfFleet(gzip));
    fleets.back().advance(300);
  }
  long long stored_before_outage = 0;
  for (std::int64_t t = first_s; t <= last_s; t += kStepSeconds) {
    if (t == down_s) {
      stored_before_outage = lumo->count("journey_trajectory");
      lumo->postgres()->stop();
    }
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      ASSERT_TRUE(lumo->send(fleets[f], t * 1000, f == 1)) << "at " << t;
      fleets[f].advance(kStepSeconds);
    }
    // Twenty seconds of outage in all, ten of them after midnight's trigger.
    std::this_thread::sleep_for(
        std::chrono::milliseconds(t >= down_s && t < kMidnight + 10 ? 1000 : 25));
    if (t == kMidnight + 10) {
      ASSERT_TRUE(lumo->postgres()->startAgain());
    }
  }
  const bool second_day = lumo->waitForRefresh(kSecondDay, 30);
  const long long stored = lumo->waitForCount("journey_trajectory", stored_before_outage + 1, 30);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  EXPECT_TRUE(second_day) << lumo->log(0);
  EXPECT_GT(stored, stored_before_outage) << lumo->log(0);
  const auto refresh = lumo->query("SELECT date, status FROM refresh_result ORDER BY date");
  ASSERT_EQ(refresh.size(), 2u);
  EXPECT_EQ(refresh[1], (std::vector<std::string>{kSecondDay, "1"}));
  EXPECT_FALSE(lumo->logLines("PTTExecutor: database unavailable").empty());
  EXPECT_FALSE(lumo->logLines("PTTExecutor: database reachable again").empty());
  std::cout << "days loaded " << refresh.size() << "; trajectories stored before the outage "
            << stored_before_outage << ", at the end " << stored << "\n";
}
