// lumo started on PostgreSQL while another session holds a lock it needs at start (a VACUUM FULL
// holding journey_trajectory, a `lumo migrate` beside it holding the migration lock): it waits,
// says so, starts once the lock is gone and stores positions.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/tests/WholeLumo.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumotest::WholeLumo;

constexpr std::int64_t kStart = 1797235200;  // 2026-12-14T08:00:00Z

struct Lock {
  const char* name;
  const char* take;  // the statements another session runs, then holds
  const char* release;
};

const Lock kLocks[] = {
    {"a table held", "BEGIN; LOCK TABLE journey_trajectory IN ACCESS EXCLUSIVE MODE", "COMMIT"},
    {"the migration lock held", "SELECT pg_advisory_lock(x'6c756d6f5f736368'::bigint)",
     "SELECT pg_advisory_unlock_all()"},
};

std::unique_ptr<soci::session> holder(WholeLumo& lumo, const Lock& lock) {
  auto s = std::make_unique<soci::session>(*soci::factory_postgresql(),
                                           "host=127.0.0.1 port=" + lumo.postgres()->portText() +
                                               " dbname=" + PostgresServer::kDatabase +
                                               " user=" + PostgresServer::kUser +
                                               " password=" + PostgresServer::kPassword);
  *s << "SET search_path TO lumo";
  *s << lock.take;
  return s;
}

std::unique_ptr<WholeLumo> makeLumo(const std::string& name) {
  lumotest::WholeLumoOptions options;
  options.backend = "postgresql";
  options.days = {{"2026-12-14", kStart}};
  options.clock_start_s = kStart;
  std::string why;
  auto lumo = WholeLumo::make(name, options, &why);
  EXPECT_NE(lumo, nullptr) << why;
  return lumo;
}

// The lock time-out is lumo's default, 10 s; each lock is held from before the start until lumo
// says that it waits, however long its first try takes on a slow machine. (A stop during such a
// wait: LockWaitAtStartTest, StopDuringLockWaitTest.)
TEST(LockAtStart, LumoWaitsForTheLockThenRunsAndStoresPositions) {
  auto lumo = makeLumo("lumo-lock-at-start");
  ASSERT_NE(lumo, nullptr);
  ASSERT_TRUE(lumo->start()) << lumo->log(0);  // the schema exists, the refresh is done
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);
  const lumo::tools::SyntheticFleet fleet(lumo->halfFleet(false));
  const auto vehicles = static_cast<long long>(fleet.vehicles().size());
  long long stored = lumo->count("vehicle_activity");
  for (const Lock& lock : kLocks) {
    SCOPED_TRACE(lock.name);
    auto held = holder(*lumo, lock);
    const int run = lumo->runs();
    std::atomic<bool> ended{false};
    std::thread release([&] {
      while (!ended && lumo->startLog(run).find("waiting at start for ") == std::string::npos) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      *held << lock.release;
    });
    const bool up = lumo->start();
    ended = true;
    release.join();
    ASSERT_TRUE(up) << lumo->log(run);
    ASSERT_TRUE(lumo->send(fleet, kStart * 1000 + run * 60000));
    stored += vehicles;
    EXPECT_EQ(lumo->waitForCount("vehicle_activity", stored, 30), stored) << lumo->log(run);
    EXPECT_EQ(lumo->stop(), 0) << lumo->log(run);
    const std::string log = lumo->startLog(run);
    EXPECT_NE(log.find("waiting at start for "), std::string::npos) << log;
    EXPECT_NE(log.find("the wait at start for "), std::string::npos) << log;
  }
}

}  // namespace
