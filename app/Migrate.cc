#include "app/Migrate.h"

#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "app/DataFolderLock.h"
#include "app/DescriptionDatabases.h"
#include "platform/database/DataSource.h"
#include "platform/database/LockWaitAtStart.h"
#include "platform/database/Schema.h"
#include "platform/database/TransientError.h"
#include "platform/runtime/AppDescription.h"

namespace lumo::app {
namespace {

using namespace lumo::database;

std::string megabytes(long long bytes) {
  return std::to_string((bytes + 999999) / 1000000) + " MB";
}

// A migration that copies tables (SQLite, to version 5) is refused before it starts when the disk
// beside the file has less room than its log may take: it would fail at the end, after minutes.
void refuseShortDisk(soci::session& session, const DataSource& source, int version) {
  const std::optional<Schema::Disk> disk = Schema::diskNeeded(session, source.backend());
  if (!disk || disk->available < 0 || disk->available >= disk->needed) return;
  throw std::runtime_error("the migration to schema version " + std::to_string(Schema::kVersion) +
                           " needs up to " + megabytes(disk->needed) + " of free disk in " +
                           disk->folder + ", and " + megabytes(disk->available) +
                           " are free there: make room there and run lumo migrate again (the"
                           " database stays at version " +
                           std::to_string(version) + ")");
}

// Migrates `source` once, with the migration's own lines on standard output; returns the schema
// versions before and after.
std::pair<int, int> migrateOnce(const DataSource& source) {
  const std::unique_ptr<soci::session> session = source.connect();
  const int before = Schema::storedVersion(*session);
  refuseShortDisk(*session, source, before);
  MigrationWatch watch;
  watch.say = [&source](const std::string& line) {
    std::printf("lumo: %s: %s\n", source.describe().c_str(), line.c_str());
    std::fflush(stdout);
  };
  // The log of a migration that copied tables is as large as they are: folded into the file
  // here, said, rather than silently at the commit or the close.
  if (source.backend() == Backend::kSqlite) *session << "PRAGMA wal_autocheckpoint=0";
  Schema::migrate(*session, source.backend(), Schema::kVersion, &watch);
  if (source.backend() == Backend::kSqlite && before > 0 && before < Schema::kVersion) {
    watch.say("writing the migration's log into the file");
    *session << "PRAGMA wal_checkpoint(TRUNCATE)";
  }
  return {before, Schema::storedVersion(*session)};
}

// Migrates `source`, trying again while another session's lock holds it (a migration beside this
// one, VACUUM FULL or ALTER TABLE on a table it changes, another process's transaction on the
// SQLite file), as `lumo run` waits at start (LockWaitAtStart): the first lock time-out is said on
// standard error, then at most once a minute with how long it has waited, and once when the wait
// ended; each try after a pause of 100 ms doubling up to 2 s. Returns the schema versions before
// and after; throws what any other failure throws.
std::pair<int, int> migrateWaiting(const DataSource& source) {
  using Clock = std::chrono::steady_clock;
  auto seconds = [](Clock::duration d) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(d).count());
    return std::string(text);
  };
  const std::string who = source.describe();
  std::optional<Clock::time_point> since;
  Clock::time_point next_say;
  for (std::chrono::milliseconds pause(100);;
       pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
    try {
      const auto [before, after] = migrateOnce(source);
      if (since) {
        std::fprintf(stderr, "lumo: %s: the wait for another session's lock ended after %s s\n",
                     who.c_str(), seconds(Clock::now() - *since).c_str());
      }
      return {before, after};
    } catch (const std::exception& e) {
      if (!isLockTimeout(e)) throw;
      const Clock::time_point now = Clock::now();
      const std::string reason = source.scrub(e.what());
      if (!since) {
        since = now;
        next_say = now + LockWaitAtStart::kSayEvery;
        std::fprintf(stderr,
                     "lumo: %s: waiting for a lock another session holds (another migration, a "
                     "table's maintenance, a transaction); said again at most once a minute: %s\n",
                     who.c_str(), reason.c_str());
      } else if (now >= next_say) {
        next_say = now + LockWaitAtStart::kSayEvery;
        std::fprintf(stderr, "lumo: %s: still waiting for another session's lock, for %s s: %s\n",
                     who.c_str(), seconds(now - *since).c_str(), reason.c_str());
      }
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

int migrateSchema(const std::string& description_path) {
  std::vector<DataSource> sources;
  std::optional<DataFolderLock> lock;  // until every database is migrated
  try {
    const FLQ::AppDescription description = FLQ::loadAppDescription(description_path);
    sources = databasesOf(description, [&](const FLQ::OperatorDescription& op,
                                           const std::string& why) {
      throw std::runtime_error(description.where(op.line) + ": operator '" + op.name + "': " + why);
    });
    if (sources.empty()) {
      throw std::runtime_error(description_path + ": no operator with database settings");
    }
    std::filesystem::create_directories(description.data_directory);
    // Before any database is opened: a lumo running on the folder would share its SQLite file.
    lock.emplace(description.data_directory);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo: %s\n", e.what());
    return 2;
  }
  for (const DataSource& source : sources) {
    try {
      const auto [before, after] = migrateWaiting(source);
      std::printf("lumo: %s: schema version %d -> %d\n", source.describe().c_str(), before, after);
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "lumo: database %s unusable: %s\n", source.describe().c_str(),
                   source.scrub(e.what()).c_str());
      return 2;
    }
  }
  return 0;
}

}  // namespace lumo::app
