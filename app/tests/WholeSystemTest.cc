// The whole system end to end, on SQLite and on PostgreSQL: app/lumo.yaml on a small synthetic
// city, publishing to a throwaway broker, on a simulated clock (lumo run --clock-file) that the
// test moves along with the recorded times of a fleet played over loopback for 35 simulated
// minutes, then SIGTERM. Every processing element must have handled records, every table lumo
// writes must have rows (finished journeys included: a journey's trajectory is stored once it has
// been quiet for 15 minutes), on PostgreSQL all in the description's schema and none in public,
// the broker must hold the routing messages, and the notification files must carry lines.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"
#include "platform/messaging/testing/JmsProbe.h"

namespace {

using lumotest::WholeLumo;
namespace fs = std::filesystem;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr int kStepSeconds = 10;
constexpr int kFeedSeconds = 35 * 60;

class WholeSystem : public ::testing::TestWithParam<std::string> {};

TEST_P(WholeSystem, EveryElementWorksAndEveryOutputHasRows) {
  const auto began = std::chrono::steady_clock::now();
  lumotest::WholeLumoOptions options;
  options.backend = GetParam();
  options.vehicles = 16;
  options.days = {{kDay, kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-whole-system", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);

  // Both half fleets, plain and gzip. The first vehicles of each line run a whole journey in
  // 12.5 minutes; the trajectory store, every 5 simulated minutes, finds it quiet 15 minutes later.
  const long long positions = lumo->playHalfFleets(kStart, kFeedSeconds, kStepSeconds);
  ASSERT_GE(positions, 0) << "a delivery failed";
  EXPECT_EQ(lumo->waitForCount("vehicle_activity", positions, 60), positions);
  EXPECT_GT(lumo->waitForCount("journey_trajectory", 1, 30), 0) << lumo->log(0);
  EXPECT_GT(lumo->waitForCount("kyv_routing_message", 1, 30), 0) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  for (const char* table :
       {"vehicle_activity", "projected_activity", "journey_shape", "journey_shape_stop_link",
        "journey_shape_stop", "journey_shape_milestone", "journey_pattern_shape",
        "journey_assignment", "refresh_result", "timetable_load", "journey_trajectory",
        "journey_trajectory_point", "eta_forecast", "eta_forecast_stop", "kyv_forecast",
        "kyv_forecast_stop", "kyv_routing_message"}) {
    EXPECT_GT(lumo->count(table), 0) << table;
  }
  EXPECT_EQ(lumo->count("projected_activity"), positions);
  if (GetParam() == "postgresql") {
    // Every table lies in the description's schema: no operator falls back to the server's default.
    const auto in_public =
        lumo->query("SELECT tablename FROM pg_tables WHERE schemaname = 'public'");
    EXPECT_TRUE(in_public.empty())
        << in_public.size() << " tables in public, the first " << in_public[0][0];
  }

  // Every processing element handled records: delivered to one of its operators, or submitted by
  // one (the sources).
  std::map<std::string, long long> handled;
  for (const auto& [op, values] : lumo->metrics(0)) {
    auto& n = handled[lumo->elementOf().at(op)];
    n += values.at("nTuplesProcessed") + values.at("nTuplesSubmitted");
  }
  for (const auto& [op, element] : lumo->elementOf()) {
    EXPECT_GT(handled[element], 0) << element;
  }

  // The broker holds a message for every routing message stored.
  std::string probe_why;
  auto probe = lumo::messaging::testing::JmsProbe::start(lumo->broker(), "queue", WholeLumo::kQueue,
                                                         0, 3000, &probe_why);
  ASSERT_NE(probe, nullptr) << probe_why;
  const auto received = probe->finish();
  EXPECT_GE(static_cast<long long>(received.size()), lumo->count("kyv_routing_message"))
      << probe->errors();

  // The notification files of the day's load and of the shape answers. (The history notices of a
  // first run depend on timing: a shape is queried only when a later journey reuses it.)
  for (const char* file : {"daily-trigger.csv", "shape-assignment.csv"}) {
    EXPECT_GT(lumotest::lineCount(lumo->dataFolder() / file), 0u) << file;
  }
  const auto errors = lumo->logLines(" ERROR ");
  EXPECT_TRUE(errors.empty()) << errors.size() << " error lines, the first: " << errors[0];
  std::cout << "whole-system test on " << GetParam() << " took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count()
            << " s\n";
}

INSTANTIATE_TEST_SUITE_P(Backends, WholeSystem, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
