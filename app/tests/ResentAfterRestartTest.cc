// A feed that sends again, after lumo's restart, the delivery lumo stored last before its stop (a
// SIRI producer resending its last delivery on reconnect): the positions are repeats, dropped at
// the conversion, so vehicle_activity and projected_activity hold each position once; the next
// delivery is stored as usual. On SQLite and on PostgreSQL.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/tests/WholeLumo.h"

namespace {

using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr int kStepSeconds = 10;

// Rows of `table` that share their vehicle and recorded time with another.
long long duplicates(WholeLumo& lumo, const std::string& table) {
  return std::stoll(lumo.query("SELECT COUNT(*) FROM (SELECT vehicle, recordtime FROM " + table +
                               " GROUP BY vehicle, recordtime HAVING COUNT(*) > 1) d")
                        .at(0)
                        .at(0));
}

class ResentAfterRestart : public ::testing::TestWithParam<std::string> {};

TEST_P(ResentAfterRestart, StoresNothingTwice) {
  lumotest::WholeLumoOptions options;
  options.backend = GetParam();
  options.vehicles = 6;
  options.days = {{kDay, kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make("lumo-resent-after-restart", options, &why);
  ASSERT_NE(lumo, nullptr) << why;
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);

  std::vector<lumo::tools::SyntheticFleet> fleets;
  for (bool gzip : {false, true}) fleets.emplace_back(lumo->halfFleet(gzip));
  std::vector<std::string> last(fleets.size());
  long long positions = 0;
  std::int64_t t = kStart;
  auto deliver = [&](std::size_t f) {
    last[f] = fleets[f].delivery(t * 1000);
    positions += static_cast<long long>(fleets[f].vehicles().size());
    fleets[f].advance(kStepSeconds);
    return lumo->sendText(last[f], f == 1);
  };
  for (; t < kStart + 120; t += kStepSeconds) {
    lumo->setClock(t);
    for (std::size_t f = 0; f < fleets.size(); ++f) ASSERT_TRUE(deliver(f)) << "at " << t;
  }
  ASSERT_EQ(lumo->waitForCount("vehicle_activity", positions, 60), positions) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  // The restart: the last deliveries again, then the next ones.
  ASSERT_TRUE(lumo->start()) << lumo->log(1);
  long long resent = 0;
  for (std::size_t f = 0; f < fleets.size(); ++f) {
    ASSERT_TRUE(lumo->sendText(last[f], f == 1));
    resent += static_cast<long long>(fleets[f].vehicles().size());
  }
  lumo->setClock(t);
  for (std::size_t f = 0; f < fleets.size(); ++f) ASSERT_TRUE(deliver(f));
  lumo->waitForCount("vehicle_activity", positions, 60);
  lumo->waitForCount("projected_activity", positions, 60);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(1);

  EXPECT_EQ(lumo->count("vehicle_activity"), positions);
  EXPECT_EQ(duplicates(*lumo, "vehicle_activity"), 0);
  EXPECT_EQ(lumo->count("projected_activity"), positions);
  EXPECT_EQ(duplicates(*lumo, "projected_activity"), 0);
  const lumotest::Metrics metrics = lumo->metrics(1);
  EXPECT_EQ(metrics.at("siriHandler::SiriFlq").at("nRepeatedRecords"), resent) << lumo->log(1);
  EXPECT_EQ(metrics.at("siriHandler::SiriFlq").at("nStoredReportsAtStart"), options.vehicles);
}

INSTANTIATE_TEST_SUITE_P(Backends, ResentAfterRestart, ::testing::Values("sqlite", "postgresql"));

}  // namespace
