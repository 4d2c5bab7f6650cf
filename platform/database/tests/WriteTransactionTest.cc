// A transaction that reads before it writes must not fail when another connection commits a write
// between its read and its write: on SQLite it holds the write lock from its start.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/database/WriteTransaction.h"
#include "platform/database/testing/Backends.h"

namespace lumo::database {
namespace {

TEST(WriteTransaction, AWriterCommittingBetweenReadAndWriteWaitsInsteadOfFailingIt) {
  testing::TempDir dir;
  const std::string connect = "db=" + dir.path() + "/t.sqlite timeout=10";
  soci::session reader_writer(soci::sqlite3, connect);
  reader_writer << "PRAGMA journal_mode=WAL";
  reader_writer << "CREATE TABLE t (v INTEGER)";
  soci::session other(soci::sqlite3, connect);

  std::future<void> other_write;
  {
    WriteTransaction tx(reader_writer);
    int n = -1;
    reader_writer << "SELECT count(*) FROM t", soci::into(n);
    // Another connection writes while this one sits between its read and its write.
    other_write = std::async(std::launch::async, [&] { other << "INSERT INTO t VALUES (2)"; });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    reader_writer << "INSERT INTO t VALUES (1)";
    tx.commit();
  }
  other_write.get();
  int n = 0;
  reader_writer << "SELECT count(*) FROM t", soci::into(n);
  EXPECT_EQ(n, 2);
}

}  // namespace
}  // namespace lumo::database
