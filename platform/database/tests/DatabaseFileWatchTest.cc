// A SQLite file removed or replaced under pooled sessions: no commit goes into the file they still
// have open, the pool hands out no session of it, and the checkpointer says so while nothing is
// written.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DatabaseFileWatch.h"
#include "platform/database/WalCheckpointer.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Log.h"

namespace lumo::database {
namespace {

using testing::TempDir;
using namespace std::chrono_literals;

int rowsIn(soci::session& s) {
  int n = 0;
  s << "SELECT count(*) FROM t", soci::into(n);
  return n;
}

void writeRow(soci::session& s) {
  soci::transaction tx(s);
  s << "INSERT INTO t (v) VALUES ('x')";
  tx.commit();
}

struct Case {
  const char* name;
  std::function<void(const std::string& file)> act;
  const char* says;  // in the reason; nullptr: the file is still the one open
};

const std::vector<Case> kCases = {
    {"removed", [](const std::string& f) { std::filesystem::remove(f); }, "was removed"},
    {"moved away", [](const std::string& f) { std::filesystem::rename(f, f + ".old"); },
     "was removed"},
    {"replaced by a copy",
     [](const std::string& f) {
       std::filesystem::copy_file(f, f + ".copy");
       std::filesystem::rename(f + ".copy", f);
     },
     "was replaced"},
    {"written in place",
     [](const std::string& f) {
       std::filesystem::last_write_time(f, std::filesystem::file_time_type::clock::now());
     },
     nullptr},
};

TEST(DatabaseFileWatch, NoCommitGoesIntoAFileThatIsNoLongerAtItsPath) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const DataSource source = testing::testSource("sqlite", dir, "");
    ConnectionPool pool(source, 2);
    auto lease = pool.acquire();
    *lease << "CREATE TABLE t (v TEXT)";
    writeRow(*lease);

    c.act(source.file());
    if (c.says == nullptr) {
      EXPECT_NO_THROW(writeRow(*lease));
      EXPECT_NO_THROW(pool.acquire());
      EXPECT_EQ(rowsIn(*lease), 2);
      continue;
    }
    // The open session would commit into the file it has, which nobody can read any more.
    EXPECT_THROW(writeRow(*lease), soci::soci_error);
    EXPECT_EQ(rowsIn(*lease), 1);
    try {
      pool.checkFile();
      ADD_FAILURE() << "the loss was not reported";
    } catch (const DatabaseFileLost& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(source.file()), std::string::npos) << e.what();
    }
    EXPECT_THROW(pool.acquire(), DatabaseFileLost);
    // The pool opened nothing at the path: a new session would have made an empty file there.
    EXPECT_EQ(std::filesystem::exists(source.file()), std::string(c.says) == "was replaced");
  }
}

// The file goes while nothing is written: the checkpointer's next pass says so, once.
TEST(DatabaseFileWatch, TheCheckpointerSaysSoWhileNothingIsWritten) {
  TempDir dir;
  const DataSource source = testing::testSource("sqlite", dir, "");
  auto checkpointer = WalCheckpointer::forFile(source, {.period = 1h});
  ConnectionPool pool(source, 1);
  *pool.acquire() << "CREATE TABLE t (v TEXT)";

  std::vector<std::string> errors;
  FLQ::LogHandler previous = FLQ::setLogHandler([&](const FLQ::LogRecord& r) {
    if (r.level == FLQ::L_ERROR) errors.push_back(r.text);
  });
  checkpointer->pass();
  EXPECT_TRUE(errors.empty());
  std::filesystem::remove(source.file());
  checkpointer->pass();
  checkpointer->pass();
  FLQ::setLogHandler(previous);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find(source.file() + " was removed"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace lumo::database
