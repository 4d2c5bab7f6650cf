// Writers of one SQLite file in one process: the one waiting for the write lock takes it when the
// holder commits, not at its next poll, and still gives up after its busy timeout.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/database/ConnectionPool.h"
#include "platform/database/TransientError.h"
#include "platform/database/WriteLockHandoff.h"
#include "platform/database/WriteTransaction.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Writers {
  TempDir dir;
  DataSource source = testing::testSource("sqlite", dir, "");
  std::unique_ptr<soci::session> holder = source.connect();
  std::unique_ptr<soci::session> waiter = source.connect();
  Writers() { *holder << "CREATE TABLE t (v INTEGER)"; }
};

// Only the holder's commit can end the wait here: the waiter looks again after an hour.
TEST(WriteLockHandoff, TheHoldersCommitWakesTheWaiter) {
  Writers w;
  const WriteLockHandoff::Waiter waiter{WriteLockHandoff::forFile(w.source.file()), 60s, 1h};
  WriteLockHandoff::attach(*w.holder, waiter);
  WriteLockHandoff::attach(*w.waiter, waiter);

  std::future<void> insert;
  {
    WriteTransaction tx(*w.holder);
    *w.holder << "INSERT INTO t VALUES (1)";
    insert = std::async(std::launch::async, [&] { *w.waiter << "INSERT INTO t VALUES (2)"; });
    EXPECT_EQ(insert.wait_for(200ms), std::future_status::timeout);
    tx.commit();
  }
  ASSERT_EQ(insert.wait_for(30s), std::future_status::ready);
  insert.get();
  int rows = 0;
  *w.holder << "SELECT count(*) FROM t", soci::into(rows);
  EXPECT_EQ(rows, 2);
}

TEST(WriteLockHandoff, AWaitGivesUpAfterTheBusyTimeout) {
  Writers w;
  const WriteLockHandoff::Waiter waiter{WriteLockHandoff::forFile(w.source.file()), 300ms};
  WriteLockHandoff::attach(*w.waiter, waiter);
  WriteTransaction tx(*w.holder);
  *w.holder << "INSERT INTO t VALUES (1)";
  const Clock::time_point start = Clock::now();
  try {
    *w.waiter << "INSERT INTO t VALUES (2)";
    ADD_FAILURE() << "the insert did not wait for the lock";
  } catch (const soci::soci_error& e) {
    EXPECT_TRUE(isTransientError(e)) << e.what();
  }
  EXPECT_GE(Clock::now() - start, 300ms);
}

// SQLite's own busy timeout sleeps 100 ms between tries from 228 ms of waiting on: after a commit at
// 240 ms it takes the lock at its poll at 328 ms (measured: 89 ms late at best). The best of ten
// rounds is judged, so that a loaded machine's late wake-ups do not count.
TEST(WriteLockHandoff, PooledWritersTakeTheLockWhenItIsReleased) {
  TempDir dir;
  ConnectionPool pool(testing::testSource("sqlite", dir, ""), 2);
  auto holder = pool.acquire();
  auto waiter = pool.acquire();
  *holder << "CREATE TABLE t (v INTEGER)";
  constexpr int kRounds = 10;
  Clock::duration best = Clock::duration::max();
  for (int i = 0; i < kRounds; ++i) {
    std::future<Clock::time_point> inserted;
    Clock::time_point committed;
    {
      WriteTransaction tx(*holder);
      *holder << "INSERT INTO t VALUES (1)";
      inserted = std::async(std::launch::async, [&] {
        *waiter << "INSERT INTO t VALUES (2)";
        return Clock::now();
      });
      std::this_thread::sleep_for(240ms);
      tx.commit();
      committed = Clock::now();
    }
    best = std::min(best, inserted.get() - committed);
  }
  EXPECT_LT(best, 30ms) << std::chrono::duration_cast<std::chrono::microseconds>(best).count()
                         << " us";
}

}  // namespace
}  // namespace lumo::database
