#include "platform/database/WriteLockHandoff.h"

#include <soci/sqlite3/soci-sqlite3.h>

#include "platform/database/SharedPerFile.h"

namespace lumo::database {

using namespace sqlite_api;
using Clock = std::chrono::steady_clock;

std::shared_ptr<WriteLockHandoff> WriteLockHandoff::forFile(const std::string& file) {
  return SharedPerFile<WriteLockHandoff>::get(file,
                                              [] { return std::make_shared<WriteLockHandoff>(); });
}

void WriteLockHandoff::attach(soci::session& session, const Waiter& waiter) {
  sqlite3* db = static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  sqlite3_busy_handler(db, &WriteLockHandoff::onBusy, const_cast<Waiter*>(&waiter));
  sqlite3_wal_hook(db, &WriteLockHandoff::onCommit, waiter.handoff.get());
}

WriteLockHandoff::Hold::Hold(WriteLockHandoff& handoff) : handoff_(handoff) {
  std::lock_guard lock(handoff_.mutex_);
  ++handoff_.holds_;
}

WriteLockHandoff::Hold::~Hold() {
  {
    std::lock_guard lock(handoff_.mutex_);
    --handoff_.holds_;
  }
  handoff_.signal();
}

// `tries` counts the calls for one statement's wait, from 0: the first call starts the clock of
// the thread running the statement, and every call during a checkpoint's hold starts it again.
int WriteLockHandoff::onBusy(void* arg, int tries) {
  const auto& waiter = *static_cast<const Waiter*>(arg);
  thread_local Clock::time_point started;
  const Clock::time_point now = Clock::now();
  if (tries == 0 || waiter.handoff->held()) started = now;
  const Clock::time_point cut_off{Clock::duration(waiter.cut_off.load())};
  const Clock::duration left = std::min(started + waiter.timeout, cut_off) - now;
  if (left <= Clock::duration::zero()) return 0;
  // Rounded up: a wait never ends before the full timeout.
  waiter.handoff->waitForCommit(
      std::min(std::chrono::ceil<std::chrono::milliseconds>(left), waiter.recheck));
  return 1;
}

// Runs after a commit of a connection of the file, once the lock is released.
int WriteLockHandoff::onCommit(void* arg, sqlite3*, const char*, int) {
  static_cast<WriteLockHandoff*>(arg)->signal();
  return SQLITE_OK;
}

void WriteLockHandoff::signal() {
  {
    std::lock_guard lock(mutex_);
    ++commits_;
  }
  committed_.notify_all();
}

bool WriteLockHandoff::held() const {
  std::lock_guard lock(mutex_);
  return holds_ > 0;
}

void WriteLockHandoff::waitForCommit(std::chrono::milliseconds at_most) {
  std::unique_lock lock(mutex_);
  const std::uint64_t seen = commits_;
  committed_.wait_for(lock, at_most, [&] { return commits_ != seen; });
}

}  // namespace lumo::database
