#include "app/Migrate.h"

#include <soci/soci.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "app/DataFolderLock.h"
#include "app/DatabaseFileLocks.h"
#include "app/DescriptionDatabases.h"
#include "app/SignalWatcher.h"
#include "platform/database/DataSource.h"
#include "platform/database/Figures.h"
#include "platform/database/LockWaitAtStart.h"
#include "platform/database/Schema.h"
#include "platform/database/TransientError.h"
#include "platform/runtime/AppDescription.h"

namespace lumo::app {
namespace {

using namespace lumo::database;

// The log of a migration that copied tables is as large as they are: folded into the file here,
// said, rather than silently at the commit or the close. The checkpoint cannot be looked into while
// it runs (seconds per GB), so a thread of its own says every `say_every` that it goes on.
void foldLog(soci::session& session, const MigrationWatch& watch) {
  const std::string step = "writing the migration's log into the file";
  watch.say(step);
  const auto since = std::chrono::steady_clock::now();
  std::jthread saying([&](std::stop_token done) {
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    while (!woken.wait_for(lock, done, watch.say_every, [&] { return done.stop_requested(); })) {
      watch.say(step + ", " + secondsText(std::chrono::steady_clock::now() - since) + " so far");
    }
  });
  session << "PRAGMA wal_checkpoint(TRUNCATE)";
}

// Migrates `source` once, with the migration's own lines on standard output; returns the schema
// versions before and after. The migration itself refuses a disk too small for it, before it
// starts (Schema::migrate).
std::pair<int, int> migrateOnce(const DataSource& source) {
  const std::unique_ptr<soci::session> session = source.connect();
  const int before = Schema::storedVersion(*session);
  MigrationWatch watch;
  watch.say = [&source](const std::string& line) {
    std::printf("lumo: %s: %s\n", source.describe().c_str(), line.c_str());
    std::fflush(stdout);
  };
  const bool sqlite = source.backend() == Backend::kSqlite;
  if (sqlite) *session << "PRAGMA wal_autocheckpoint=0";
  Schema::migrate(*session, source.backend(), Schema::kVersion, &watch);
  if (sqlite && before > 0 && before < Schema::kVersion) foldLog(*session, watch);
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
  const std::string who = source.describe();
  std::optional<Clock::time_point> since;
  Clock::time_point next_say;
  for (std::chrono::milliseconds pause(100);;
       pause = std::min(pause * 2, std::chrono::milliseconds(2000))) {
    try {
      const auto [before, after] = migrateOnce(source);
      if (since) {
        std::fprintf(stderr, "lumo: %s: the wait for another session's lock ended after %s\n",
                     who.c_str(), secondsText(Clock::now() - *since).c_str());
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
        std::fprintf(stderr, "lumo: %s: still waiting for another session's lock, for %s: %s\n",
                     who.c_str(), secondsText(now - *since).c_str(), reason.c_str());
      }
    }
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace

int migrateSchema(const std::string& description_path) {
  // A stop ends lumo migrate at once, whatever call it is in and whatever disposition the signals
  // had when it was started: nothing it holds needs closing, and the database rolls back the
  // migration under way.
  FLQ::ShutdownSignal never_requested;
  std::optional<SignalWatcher> watcher;
  try {
    watcher.emplace(never_requested, [](int sig) {
      std::fprintf(stderr,
                   "lumo: received %s: stopped; a schema migration under way is rolled back, and "
                   "each database keeps the last version it reached\n",
                   strsignal(sig));
      std::_Exit(2);
    });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo: %s\n", e.what());
    return 2;
  }
  std::vector<DataSource> sources;
  std::optional<DataFolderLock> lock;      // until every database is migrated
  std::optional<DatabaseFileLocks> files;  // likewise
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
    // A lumo on another folder may run on one of the SQLite files through a link.
    files.emplace(sqliteFilesOf(description));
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
