#include "platform/database/WriteLockHandoff.h"

#include <soci/sqlite3/soci-sqlite3.h>

#include <map>

namespace lumo::database {

using namespace sqlite_api;
using Clock = std::chrono::steady_clock;

std::shared_ptr<WriteLockHandoff> WriteLockHandoff::forFile(const std::string& file) {
  static std::mutex registry_mutex;
  static std::map<std::string, std::weak_ptr<WriteLockHandoff>> registry;
  std::lock_guard lock(registry_mutex);
  std::weak_ptr<WriteLockHandoff>& slot = registry[file];
  std::shared_ptr<WriteLockHandoff> shared = slot.lock();
  if (!shared) {
    shared = std::make_shared<WriteLockHandoff>();
    slot = shared;
  }
  return shared;
}

void WriteLockHandoff::attach(soci::session& session, const Waiter& waiter) {
  sqlite3* db = static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  sqlite3_busy_handler(db, &WriteLockHandoff::onBusy, const_cast<Waiter*>(&waiter));
  sqlite3_wal_hook(db, &WriteLockHandoff::onCommit, waiter.handoff.get());
}

// `tries` counts the calls for one statement's wait, from 0: the first call starts the clock of
// the thread running the statement.
int WriteLockHandoff::onBusy(void* arg, int tries) {
  const auto& waiter = *static_cast<const Waiter*>(arg);
  thread_local Clock::time_point started;
  const Clock::time_point now = Clock::now();
  if (tries == 0) started = now;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      started + waiter.timeout - now);
  if (left.count() <= 0) return 0;
  waiter.handoff->waitForCommit(std::min(left, waiter.recheck));
  return 1;
}

// Runs after a commit of a connection of the file, once the lock is released.
int WriteLockHandoff::onCommit(void* arg, sqlite3*, const char*, int) {
  auto& handoff = *static_cast<WriteLockHandoff*>(arg);
  {
    std::lock_guard lock(handoff.mutex_);
    ++handoff.commits_;
  }
  handoff.committed_.notify_all();
  return SQLITE_OK;
}

void WriteLockHandoff::waitForCommit(std::chrono::milliseconds at_most) {
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = commits_;
  committed_.wait_for(lock, at_most, [&] { return commits_ != seen; });
}

}  // namespace lumo::database
