// The migration of a SQLite file of some size from version 4: it says that it runs, what it
// migrates and how far it is; a stop asked of it while it copies ends it rolled back; a disk that
// fills while it copies fails it with the database's own error and the free disk it needs, never
// with the rollback's ("cannot rollback - no transaction is active"). Each time the file stays at
// version 4 with every row, and a later migration completes.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/database/DataSource.h"
#include "platform/database/Schema.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/FullDisk.h"
#include "platform/database/testing/Version4File.h"

namespace lumo::database {
namespace {

// About 50 MB: a move of several slices.
constexpr long long kMessages = 30000;

class SqliteMigrationTest : public ::testing::Test {
 protected:
  SqliteMigrationTest() : source_(testing::testSource("sqlite", dir_, "lumo")) {
    testing::FullDisk::install();  // before any session: a test may fill the disk
    testing::makeVersion4File(source_.file(), kMessages);
  }

  // Every row and id of version 4 is there, and the stored version is `version`.
  void expectWhole(soci::session& s, int version) {
    EXPECT_EQ(Schema::storedVersion(s), version);
    for (const char* table : {"kyv_routing_message", "journey_trajectory"}) {
      SCOPED_TRACE(table);
      long long rows = 0;
      long long high = 0;
      s << "SELECT COUNT(*), MAX(id) FROM " + std::string(table), soci::into(rows),
          soci::into(high);
      EXPECT_EQ(rows, kMessages);
      EXPECT_EQ(high, kMessages);
    }
    std::string check;
    s << "PRAGMA quick_check", soci::into(check);
    EXPECT_EQ(check, "ok");
  }

  // A migration that ends as it should, to the current version.
  void migrateToTheEnd() {
    auto s = source_.connect();
    Schema::migrate(*s, Backend::kSqlite);
    expectWhole(*s, Schema::kVersion);
  }

  testing::TempDir dir_;
  DataSource source_;
};

bool contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& line : lines) {
    if (line.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST_F(SqliteMigrationTest, SaysThatItRunsWhatItMigratesAndHowFarItIs) {
  std::vector<std::string> said;
  MigrationWatch watch;
  watch.say = [&](const std::string& line) { said.push_back(line); };
  watch.say_every = std::chrono::milliseconds(1);
  auto s = source_.connect();
  Schema::migrate(*s, Backend::kSqlite, Schema::kVersion, &watch);
  expectWhole(*s, Schema::kVersion);
  ASSERT_FALSE(said.empty());
  EXPECT_NE(said.front().find("migrating the schema from version 4 to 6 (version 5 moves every "
                              "row of kyv_routing_message and journey_trajectory"),
            std::string::npos)
      << said.front();
  EXPECT_TRUE(
      contains(said, "moving the rows of kyv_routing_message into its new table, through id"));
  EXPECT_TRUE(contains(said, "moving the rows of journey_trajectory into its new table"));
  EXPECT_NE(said.back().find("migrated the schema from version 4 to 6 in "), std::string::npos)
      << said.back();
}

// The stop comes at each step of version 5 that takes a while: it is seen by the progress handler
// within a statement, the steps below lasting longer than a millisecond; the stop before the
// migration's first statement is seen as it starts.
TEST_F(SqliteMigrationTest, AStopAtEachStepRollsItBack) {
  const char* const steps[] = {"reading the size of the tables it copies",
                               "moving the rows of kyv_routing_message",
                               "moving the rows of journey_trajectory"};
  for (const char* step : steps) {
    SCOPED_TRACE(step);
    std::vector<std::string> said;
    std::atomic<bool> stop{false};
    MigrationWatch watch;
    watch.say = [&](const std::string& line) {
      said.push_back(line);
      if (line.find(step) != std::string::npos) stop = true;
    };
    watch.stop_requested = [&] { return stop.load(); };
    watch.say_every = std::chrono::milliseconds(1);
    auto s = source_.connect();
    try {
      Schema::migrate(*s, Backend::kSqlite, Schema::kVersion, &watch);
      ADD_FAILURE() << "the migration was not stopped";
    } catch (const MigrationStopped& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("the schema migration to version 5 was stopped by the shutdown request "
                          "after "),
                std::string::npos)
          << text;
      EXPECT_NE(text.find(" and rolled back: the database stays at version 4, and the next start "
                          "(or lumo migrate) migrates it again"),
                std::string::npos)
          << text;
    }
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("was stopped by the shutdown request"), std::string::npos)
        << said.back();
    // The session goes on as it was: its next statements work.
    expectWhole(*s, 4);
  }
  migrateToTheEnd();
}

// A stop at each step of version 5, as the step is said, the commit included: the version under
// way is never committed after the stop, and the database stays at version 4. Each step says its
// line as it begins (no line is due by time here), so each stop comes at a known step, not at a
// moment; the steps are counted until a migration runs to its end.
TEST_F(SqliteMigrationTest, AStopAtEveryStepKeepsTheVersionBeforeIt) {
  const std::string step_line = "migrating the schema to version ";
  int steps = 0;
  for (int at = 0;; ++at) {
    std::vector<std::string> said;
    std::atomic<bool> stop{false};
    int seen = 0;
    MigrationWatch watch;
    watch.say = [&](const std::string& line) {
      said.push_back(line);
      if (line.rfind(step_line, 0) == 0 && seen++ == at) stop = true;
    };
    watch.stop_requested = [&] { return stop.load(); };
    watch.say_every = std::chrono::hours(1);
    auto s = source_.connect();
    try {
      Schema::migrate(*s, Backend::kSqlite, Schema::kVersion, &watch);
    } catch (const MigrationStopped& e) {
      ASSERT_TRUE(stop);
      const std::string step = said[said.size() - 2];
      SCOPED_TRACE(step);
      EXPECT_EQ(step.rfind(step_line + "5,", 0), 0u);
      EXPECT_NE(std::string(e.what()).find("stays at version 4"), std::string::npos) << e.what();
      expectWhole(*s, 4);
      ++steps;
      continue;
    }
    EXPECT_FALSE(stop) << "a stop at " << said[said.size() - 2] << " was not seen";
    expectWhole(*s, Schema::kVersion);
    break;
  }
  // Reading the tables' size, each statement of version 5, and the commit.
  EXPECT_GE(steps, 10);
}

// The disk fills while the routing messages are copied: SQLite's own limit on the file's pages
// (the file grows by the copy's first slices), and writes refused as on a full disk. SQLite rolls
// the transaction back by itself on SQLITE_FULL.
TEST_F(SqliteMigrationTest, ADiskThatFillsWhileItCopiesIsSaidWithTheDiskNeeded) {
  struct Case {
    const char* name;
    bool page_limit;  // else every write refused from the copy's first progress line on
  } cases[] = {{"the file's page limit", true}, {"writes refused", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MigrationWatch watch;
    watch.say = [&](const std::string& line) {
      if (!c.page_limit &&
          line.find("moving the rows of kyv_routing_message") != std::string::npos) {
        testing::FullDisk::setFull(true);
      }
    };
    watch.say_every = std::chrono::milliseconds(1);
    auto s = source_.connect();
    if (c.page_limit) {
      long long pages = 0;
      *s << "PRAGMA page_count", soci::into(pages);
      *s << "PRAGMA max_page_count=" + std::to_string(pages + 10);
    }
    try {
      Schema::migrate(*s, Backend::kSqlite, Schema::kVersion, &watch);
      ADD_FAILURE() << "the migration did not fail";
    } catch (const soci::soci_error& e) {
      const std::string text = e.what();
      EXPECT_NE(text.find("database or disk is full"), std::string::npos) << text;
      EXPECT_NE(text.find("the migration to schema version 5 needs up to "), std::string::npos)
          << text;
      EXPECT_NE(text.find(" MB of free disk in " + dir_.path() + ", "), std::string::npos) << text;
      EXPECT_EQ(text.find("cannot rollback"), std::string::npos) << text;
    }
    testing::FullDisk::setFull(false);
    *s << "PRAGMA max_page_count=1073741823";
    expectWhole(*s, 4);
  }
  migrateToTheEnd();
}

// Until the commit the log holds the tables copied, within the disk that lumo migrate asks for, and
// nothing more (no zeroed pages); the file grows little, the copy taking the old rows' pages. The
// log is kept after the commit (no checkpoint) so that it can be measured.
TEST_F(SqliteMigrationTest, TheLogHoldsOnlyTheCopyAndTheFileGrowsLittle) {
  auto s = source_.connect();
  *s << "PRAGMA wal_autocheckpoint=0";
  long long page_size = 0;
  long long pages_before = 0;
  *s << "PRAGMA page_size", soci::into(page_size);
  *s << "PRAGMA page_count", soci::into(pages_before);
  const std::optional<Schema::Disk> disk = Schema::diskNeeded(*s, Backend::kSqlite);
  ASSERT_TRUE(disk.has_value());
  Schema::migrate(*s, Backend::kSqlite);
  long long pages_after = 0;
  *s << "PRAGMA page_count", soci::into(pages_after);
  const auto log = static_cast<long long>(std::filesystem::file_size(source_.file() + "-wal"));
  EXPECT_LE(log, disk->needed);
  EXPECT_GE(log, disk->needed / 2);
  // By about a slice of the copy, taken before the first old rows are deleted; a copy beside the
  // old rows would grow it by the tables' size.
  EXPECT_LT((pages_after - pages_before) * page_size, disk->needed / 2);
}

// The disk needed is about the size of the two tables copied; a database with no such table to
// copy (a new one, or one already migrated) needs none.
TEST_F(SqliteMigrationTest, TheDiskNeededIsThatOfTheTablesCopied) {
  auto s = source_.connect();
  const std::optional<Schema::Disk> disk = Schema::diskNeeded(*s, Backend::kSqlite);
  ASSERT_TRUE(disk.has_value());
  long long page_size = 0;
  long long pages = 0;
  *s << "PRAGMA page_size", soci::into(page_size);
  *s << "PRAGMA page_count", soci::into(pages);
  EXPECT_GT(disk->needed, page_size * pages / 2);
  EXPECT_LT(disk->needed, page_size * pages * 2);
  EXPECT_EQ(disk->folder, dir_.path());
  EXPECT_GT(disk->available, 0);
  Schema::migrate(*s, Backend::kSqlite);
  EXPECT_FALSE(Schema::diskNeeded(*s, Backend::kSqlite).has_value());
}

}  // namespace
}  // namespace lumo::database
