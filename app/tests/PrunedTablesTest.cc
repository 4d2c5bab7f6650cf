// An operator's housekeeping prunes the operations-center tables between two runs, on SQLite and
// on PostgreSQL: app/lumo.yaml on a small synthetic city and a simulated clock, publishing to a
// throwaway broker. After a first run whose routing messages the broker all confirmed, the rows of
// kyv_routing_message, kyv_forecast_stop and kyv_forecast are deleted; every message the second
// run stores must reach the broker too (SQLite numbered them again from 1, at or below the
// confirmed mark, and none was sent, without a word).
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"
#include "platform/messaging/testing/JmsProbe.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr int kStepSeconds = 10;
constexpr int kRunSeconds = 4 * 60;

class PrunedTables : public ::testing::TestWithParam<std::string> {};

// Feeds the fleet from `from` for a run's length, waits for routing messages and for the broker's
// confirmation of the newest, and stops lumo; returns the time reached.
std::int64_t runAndConfirm(WholeLumo& lumo, lumo::tools::SyntheticFleet& fleet, std::int64_t from,
                           int run) {
  EXPECT_TRUE(lumo.start()) << lumo.log(run);
  std::int64_t t = from;
  for (; t < from + kRunSeconds; t += kStepSeconds) {
    lumo.setClock(t);
    EXPECT_TRUE(lumo.send(fleet, t * 1000)) << "at " << t;
    fleet.advance(kStepSeconds);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  EXPECT_GT(lumo.waitForCount("kyv_routing_message", 1, 60), 0) << lumo.log(run);
  // The sender's mark reaches the newest message stored (it never passes it).
  const auto confirmed = [&] {
    return lumo.query("SELECT confirmedid FROM kyv_routing_sent WHERE confirmedid >="
                      " (SELECT MAX(id) FROM kyv_routing_message)")
               .size() == 1;
  };
  for (int i = 0; i < 600 && !confirmed(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(confirmed()) << lumo.log(run);
  EXPECT_EQ(lumo.stop(), 0) << lumo.log(run);
  return t;
}

TEST_P(PrunedTables, EveryMessageStoredAfterAPruneReachesTheBroker) {
  lumotest::WholeLumoOptions options;
  options.backend = GetParam();
  options.vehicles = 4;
  options.days = {{kDay, kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-pruned-tables", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  lumo::tools::SyntheticFleet fleet(lumo->halfFleet(false));

  std::int64_t t = runAndConfirm(*lumo, fleet, kStart, 0);
  const long long first = lumo->count("kyv_routing_message");
  for (const char* table : {"kyv_routing_message", "kyv_forecast_stop", "kyv_forecast"}) {
    lumo->execute(std::string("DELETE FROM ") + table);
  }
  runAndConfirm(*lumo, fleet, t, 1);
  const long long second = lumo->count("kyv_routing_message");
  ASSERT_GT(second, 0);

  EXPECT_EQ(lumo->metrics(1).at("KyvXMLJMSSink").at("nMessagesSent"), second) << lumo->log(1);
  std::string probe_why;
  auto probe = lumo::messaging::testing::JmsProbe::start(lumo->broker(), "queue", WholeLumo::kQueue,
                                                         0, 3000, &probe_why);
  ASSERT_NE(probe, nullptr) << probe_why;
  const long long received = static_cast<long long>(probe->finish().size());
  EXPECT_GE(received, first + second) << probe->errors();
  std::cout << GetParam() << ": " << first << " messages stored in the first run, " << second
            << " after the prune, " << received << " at the broker\n";
}

INSTANTIATE_TEST_SUITE_P(Backends, PrunedTables, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
