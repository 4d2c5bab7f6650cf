// The write-ahead log of a SQLite file written by pooled sessions: commits leave it alone, the
// file's checkpointer copies it into the database and keeps it short while readers come and go.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/ConnectionPool.h"
#include "platform/database/ConnectionUrl.h"
#include "platform/database/WalCheckpointer.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

constexpr std::uintmax_t kMiB = 1 << 20;

std::uintmax_t sizeOf(const std::string& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  return ec ? 0 : size;
}

// Rows of about a page each, committed in one transaction: `bytes` of them.
void writeRows(soci::session& s, std::uintmax_t bytes) {
  std::vector<std::string> rows(bytes / 4000, std::string(4000, 'x'));
  soci::transaction tx(s);
  s << "INSERT INTO t (v) VALUES (:v)", soci::use(rows);
  tx.commit();
}

// One pooled writer of a new file whose checkpointer follows `policy`. The checkpointer is made
// first, so the pool shares it.
struct OneWriter {
  explicit OneWriter(WalCheckpointer::Policy policy)
      : checkpointer(WalCheckpointer::forFile(source, policy)) {
    *lease << "CREATE TABLE t (v TEXT)";
    before = sizeOf(source.file());
  }
  TempDir dir;
  const DataSource source = testing::testSource("sqlite", dir, "");
  std::shared_ptr<WalCheckpointer> checkpointer;
  ConnectionPool pool{source, 1};
  ConnectionPool::Lease lease = pool.acquire();
  std::uintmax_t before = 0;
};

TEST(WalCheckpointer, CommitsLeaveTheCheckpointToIt) {
  OneWriter w({.period = 1h});  // no pass runs unless the test asks
  auto& [dir, source, checkpointer, pool, lease, before] = w;

  writeRows(*lease, 8 * kMiB);
  // SQLite's own checkpoint would have copied the pages into the database within the commit.
  EXPECT_LT(sizeOf(source.file()), before + kMiB);
  const std::uintmax_t log = sizeOf(source.file() + "-wal");
  EXPECT_GE(log, 8 * kMiB);

  checkpointer->pass();
  EXPECT_GE(sizeOf(source.file()), before + 8 * kMiB);
  // Restarted: the next commit writes the log from its beginning again instead of growing it.
  writeRows(*lease, kMiB);
  EXPECT_EQ(sizeOf(source.file() + "-wal"), log);
  int rows = 0;
  *lease << "SELECT count(*) FROM t", soci::into(rows);
  EXPECT_EQ(rows, static_cast<int>(8 * kMiB / 4000 + kMiB / 4000));
}

// A writer and a reader that always holds a snapshot of the log somewhere: without a restart that
// waits for the reader, the log is never written from its beginning again and grows with every
// commit.
TEST(WalCheckpointer, KeepsTheLogShortUnderAWriterAndAReader) {
  TempDir dir;
  const DataSource source = testing::testSource("sqlite", dir, "");
  auto checkpointer =
      WalCheckpointer::forFile(source, {.period = 1h, .restart_pages = 256, .restart_wait = 10s});
  ConnectionPool pool(source, 2);
  auto writer = pool.acquire();
  *writer << "CREATE TABLE t (v TEXT)";

  std::atomic<bool> done = false;
  std::thread reader([&] {
    auto lease = pool.acquire();
    while (!done) {
      soci::transaction tx(*lease);
      long long last = 0;
      soci::indicator none;
      *lease << "SELECT max(rowid) FROM t", soci::into(last, none);
      std::this_thread::sleep_for(1ms);
      tx.commit();
    }
  });
  constexpr int kBatches = 40;
  std::uintmax_t longest = 0;
  for (int i = 0; i < kBatches; ++i) {
    writeRows(*writer, kMiB / 2);
    checkpointer->pass();
    longest = std::max(longest, sizeOf(source.file() + "-wal"));
  }
  done = true;
  reader.join();

  // 20 MiB written; the log holds at most the restart size and a batch or two.
  EXPECT_LT(longest, 4 * kMiB);
  int rows = 0;
  *writer << "SELECT count(*) FROM t", soci::into(rows);
  EXPECT_EQ(rows, kBatches * static_cast<int>(kMiB / 2 / 4000));
}

// A read transaction held for long (a report, a backup, a big city's history load) keeps every
// restart from succeeding, so the log grows as long as it lasts. Once it ends, the log is written
// from its beginning again, and the file itself must shrink back too rather than keep its peak
// size for good: at the first pass that finds the log holding a fraction of the file.
TEST(WalCheckpointer, ALogGrownUnderALongReadShrinksBackOnceItEnds) {
  OneWriter w({.period = 1h});
  auto& [dir, source, checkpointer, pool, lease, before] = w;
  auto reader = source.connect();
  auto read = std::make_unique<soci::transaction>(*reader);
  int rows = 0;
  *reader << "SELECT count(*) FROM t", soci::into(rows);

  const auto limit = static_cast<std::uintmax_t>(WalCheckpointer::Policy{}.shrink_above_bytes);
  for (std::uintmax_t written = 0; written < 2 * limit; written += 4 * kMiB) {
    writeRows(*lease, 4 * kMiB);
    checkpointer->pass();
  }
  const std::uintmax_t grown = sizeOf(source.file() + "-wal");
  EXPECT_GE(grown, 2 * limit);

  read->commit();
  checkpointer->pass();  // restarts the log
  writeRows(*lease, kMiB);
  checkpointer->pass();  // finds a MiB in a file of twice the bound
  writeRows(*lease, kMiB);
  EXPECT_LE(sizeOf(source.file() + "-wal"), limit) << "grown to " << grown;
  *lease << "SELECT count(*) FROM t", soci::into(rows);
  EXPECT_EQ(rows, static_cast<int>(2 * limit / (4 * kMiB) * (4 * kMiB / 4000) + 2 * (kMiB / 4000)));
}

// Under steady writes of more than the bound between two passes the log holds about the file's
// size, and the file is restarted, not cut: a file cut at each restart has to be grown again by the
// writers, which at the whole application's highest rates slowed every write.
TEST(WalCheckpointer, ALogAsLargeAsTheWritesBetweenRestartsIsNotCut) {
  OneWriter w({.period = 1h});
  auto& [dir, source, checkpointer, pool, lease, before] = w;
  const auto limit = static_cast<std::uintmax_t>(WalCheckpointer::Policy{}.shrink_above_bytes);
  for (int i = 0; i < 4; ++i) {
    writeRows(*lease, limit + 8 * kMiB);
    const std::uintmax_t written = sizeOf(source.file() + "-wal");
    ASSERT_GT(written, limit);
    checkpointer->pass();
    EXPECT_EQ(sizeOf(source.file() + "-wal"), written) << "pass " << i;
  }
}

TEST(WalCheckpointer, ItsThreadCheckpointsEveryPeriod) {
  OneWriter w({.period = 10ms});
  auto& [dir, source, checkpointer, pool, lease, before] = w;
  writeRows(*lease, 2 * kMiB);

  const std::uint64_t then = checkpointer->passes();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (checkpointer->passes() < then + 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_GE(sizeOf(source.file()), before + 2 * kMiB);
}

// A restart holds the writers back while it waits for the readers of the log. That wait is the
// file's own upkeep, bounded by the checkpointer, so it must not count against a writer's busy
// timeout: a short one would make the database look unavailable, and a sink with a full retry
// buffer drop rows.
TEST(WalCheckpointer, WritersWaitOutARestartWhateverTheirBusyTimeout) {
  TempDir dir;
  ConnectionUrl url;
  url.database = "lumo";
  const DataSource source = DataSource::resolve(
      url, {.backend = "sqlite", .data_directory = dir.path(), .busy_timeout_s = 0.05});
  auto checkpointer =
      WalCheckpointer::forFile(source, {.period = 1h, .restart_pages = 1, .restart_wait = 10s});
  ConnectionPool pool(source, 1);
  auto writer = pool.acquire();
  *writer << "CREATE TABLE t (v TEXT)";
  writeRows(*writer, kMiB);

  // A reader of the log as it is now: the restart waits for it with the write lock taken.
  auto reader = source.connect();
  auto read = std::make_unique<soci::transaction>(*reader);
  int rows = 0;
  *reader << "SELECT count(*) FROM t", soci::into(rows);
  auto pass = std::async(std::launch::async, [&] { checkpointer->pass(); });
  auto probe = source.connect();
  *probe << "PRAGMA busy_timeout=0";
  auto lockTaken = [&] {
    try {
      *probe << "BEGIN IMMEDIATE";
      *probe << "ROLLBACK";
      return false;
    } catch (const soci::soci_error&) {
      return true;
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!lockTaken() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(lockTaken()) << "the restart never took the write lock";

  auto write = std::async(std::launch::async, [&] { writeRows(*writer, kMiB); });
  // Six busy timeouts of the writer's.
  EXPECT_EQ(write.wait_for(300ms), std::future_status::timeout);
  read->commit();
  pass.get();
  EXPECT_NO_THROW(write.get());
  *writer << "SELECT count(*) FROM t", soci::into(rows);
  EXPECT_EQ(rows, 2 * static_cast<int>(kMiB / 4000));
}

}  // namespace
}  // namespace lumo::database
