// Another session's lock at start-up is waited out, on the tests' PostgreSQL server (a table held
// in ACCESS EXCLUSIVE mode, the schema migration's lock held by another migration) and on SQLite
// (a file that another process holds in a transaction before it is in WAL mode): the start gets
// through once the lock is gone, saying the wait once each way; a stop during the wait ends it
// at once, during its first try too; what waiting cannot mend is not waited for.
#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <future>
#include <thread>

#include "platform/database/LockWaitAtStart.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

namespace lumo::database {
namespace {

using testing::PostgresServer;
using testing::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Another session of the test, holding what a case names until released.
struct Holder {
  std::unique_ptr<soci::session> session;
  std::string release;
};

std::unique_ptr<soci::session> pgSession(const std::string& schema) {
  std::string why;
  PostgresServer* pg = testing::sharedPostgres(&why);
  auto s = std::make_unique<soci::session>(
      *soci::factory_postgresql(),
      "host=127.0.0.1 port=" + pg->portText() + " dbname=" + PostgresServer::kDatabase +
          " user=" + PostgresServer::kUser + " password=" + PostgresServer::kPassword);
  *s << "SET search_path TO " + schema;
  return s;
}

struct Case {
  const char* name;
  const char* backend;
  const char* what;  // passed to run()
  // Takes the lock before the start, on a database whose schema exists unless `fresh`.
  std::function<Holder(const DataSource&, const std::string& schema)> hold;
  bool fresh;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"a table held", "postgresql", "the table journey_trajectory",
       [](const DataSource&, const std::string& schema) {
         Holder h{pgSession(schema), "COMMIT"};
         *h.session << "BEGIN";
         *h.session << "LOCK TABLE journey_trajectory IN ACCESS EXCLUSIVE MODE";
         return h;
       },
       false},
      {"the migration lock held", "postgresql", LockWaitAtStart::kMigrationLock,
       [](const DataSource&, const std::string& schema) {
         Holder h{pgSession(schema), "SELECT pg_advisory_unlock_all()"};
         *h.session << "SELECT pg_advisory_lock(x'6c756d6f5f736368'::bigint)";
         return h;
       },
       false},
      {"a new SQLite file held by another process", "sqlite", "",
       [](const DataSource& s, const std::string&) {
         Holder h{std::make_unique<soci::session>(*soci::factory_sqlite3(), "db=" + s.file()),
                  "COMMIT"};
         *h.session << "BEGIN EXCLUSIVE";
         *h.session << "CREATE TABLE loading (x INTEGER)";
         return h;
       },
       true},
  };
  return all;
}

class LockWaitAtStartTest : public ::testing::Test {
 protected:
  LockWaitAtStartTest() {
    previous_ = FLQ::setLogHandler([this](const FLQ::LogRecord& r) {
      std::lock_guard lock(mutex_);
      lines_.push_back(r.text);
    });
  }
  ~LockWaitAtStartTest() override { FLQ::setLogHandler(previous_); }
  int linesWith(const std::string& part) {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const std::string& l : lines_) n += l.find(part) != std::string::npos;
    return n;
  }
  void clearLines() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }
  // The start step of an operator: its first session, and a first read of journey_trajectory.
  static void firstSession(ConnectionPool& pool) {
    auto lease = pool.acquire();
    long long n = 0;
    *lease << "SELECT COUNT(*) FROM journey_trajectory", soci::into(n);
  }
  FLQ::LogHandler previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The lock time-out (0.5 s) is well below the hold (3 s), as in a maintenance window.
TEST_F(LockWaitAtStartTest, TheStartWaitsUntilTheLockIsGone) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string schema = testing::uniqueSchema();
    const DataSource src = testing::testSource(c.backend, dir, schema, 0.5);
    if (!c.fresh) ConnectionPool(src, 1).acquire();
    Holder held = c.hold(src, schema);
    FLQ::ShutdownSignal signal;
    FLQ::ProcessingElement pe("pe", dir.path(), signal);
    ConnectionPool pool(src, 1);
    const Clock::time_point started = Clock::now();
    auto start = std::async(std::launch::async, [&] {
      LockWaitAtStart(pe, pool, "op").run(c.what, [&] { firstSession(pool); });
    });
    const bool waited = start.wait_for(3s) == std::future_status::timeout;
    *held.session << held.release;
    held.session.reset();
    ASSERT_EQ(start.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(waited) << "the start did not wait for the lock";
    EXPECT_NO_THROW(start.get());
    EXPECT_GE(Clock::now() - started, 3s);
    EXPECT_EQ(linesWith("op: waiting at start for "), 1);
    EXPECT_EQ(linesWith("op: the wait at start for "), 1);
    if (std::string(c.backend) == "postgresql") EXPECT_EQ(linesWith(c.what), 2);
    clearLines();
  }
}

// Once the wait has begun, a stop ends it within a second though each try after the first would
// wait a minute for the table: the try under way is cancelled.
TEST_F(LockWaitAtStartTest, AStopDuringTheWaitEndsItAtOnce) {
  const Case& c = cases().front();  // a table held
  TempDir dir;
  const std::string schema = testing::uniqueSchema();
  const DataSource src = testing::testSource(c.backend, dir, schema, 0.5);
  ConnectionPool(src, 1).acquire();
  Holder held = c.hold(src, schema);
  FLQ::ShutdownSignal signal;
  FLQ::ProcessingElement pe("pe", dir.path(), signal);
  ConnectionPool pool(src, 1);
  bool first = true;
  auto start = std::async(std::launch::async, [&] {
    LockWaitAtStart(pe, pool, "op").run(c.what, [&] {
      auto lease = pool.acquire();
      if (!first) *lease << "SET lock_timeout = '60s'";
      first = false;
      long long n = 0;
      *lease << "SELECT COUNT(*) FROM journey_trajectory", soci::into(n);
    });
  });
  ASSERT_EQ(start.wait_for(4s), std::future_status::timeout);
  const Clock::time_point asked = Clock::now();
  signal.request();
  const bool ended = start.wait_for(10s) == std::future_status::ready;
  const auto took = Clock::now() - asked;
  *held.session << held.release;
  held.session.reset();
  start.wait();
  EXPECT_TRUE(ended);
  EXPECT_LT(took, 2s);
  EXPECT_THROW(start.get(), FLQ::FLQRuntimeStopDuringStartException);
}

// With a lock time-out of a minute, the first try waits that minute before anything is said; a
// stop during it ends it within a second, in every case: the SQLite file's switch to WAL included.
TEST_F(LockWaitAtStartTest, AStopDuringTheFirstTryEndsItAtOnce) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string schema = testing::uniqueSchema();
    const DataSource src = testing::testSource(c.backend, dir, schema, 60);
    if (!c.fresh) ConnectionPool(src, 1).acquire();
    Holder held = c.hold(src, schema);
    FLQ::ShutdownSignal signal;
    FLQ::ProcessingElement pe("pe", dir.path(), signal);
    ConnectionPool pool(src, 1);
    auto start = std::async(std::launch::async, [&] {
      LockWaitAtStart(pe, pool, "op").run(c.what, [&] { firstSession(pool); });
    });
    ASSERT_EQ(start.wait_for(2s), std::future_status::timeout);
    const Clock::time_point asked = Clock::now();
    signal.request();
    const bool ended = start.wait_for(10s) == std::future_status::ready;
    const auto took = Clock::now() - asked;
    *held.session << held.release;
    held.session.reset();
    start.wait();
    EXPECT_TRUE(ended);
    EXPECT_LT(took, 2s);
    EXPECT_THROW(start.get(), FLQ::FLQRuntimeStopDuringStartException);
    EXPECT_EQ(linesWith("op: waiting at start for "), 0);
    clearLines();
  }
}

}  // namespace
}  // namespace lumo::database
