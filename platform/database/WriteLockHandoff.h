// Hands SQLite's write lock on to the next writer of the process as soon as it is free.
//
// SQLite's busy timeout polls: a connection that finds the write lock taken sleeps 1, 2, 5 ... and
// from its twelfth try on 100 ms before it tries again, so a lock released meanwhile lies idle while
// every waiter sleeps. Under the whole application at 10,000 positions/s the database sinks slept
// three seconds of every second this way, mostly in 100 ms sleeps. The pooled connections of one
// file in this process instead wait for a signal that each of their commits gives once the lock is
// released (SQLite's WAL hook, which also leaves checkpoints to the WalCheckpointer), and look
// again at the latest every `recheck` for what gives no signal (a rollback, a checkpoint, another
// process). A wait gives up after `timeout` with SQLITE_BUSY, as SQLite's own does, but only
// `timeout` after the last moment it found the file's WalCheckpointer holding the writers back: that
// hold is bounded by the checkpointer, and counting it would make a short busy timeout report the
// file's own upkeep as an unavailable database. It gives up at the waiter's cut-off in any case.
#pragma once

#include <soci/soci.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

// SOCI's SQLite header declares SQLite's API inside namespace sqlite_api; it is included by the
// implementation only, since it clashes with <sqlite3.h> in a file that has both.
namespace sqlite_api {
struct sqlite3;
}

namespace lumo::database {

class WriteLockHandoff {
 public:
  // The handoff of `file` in this process, shared by every pool on it. Safe from any thread.
  static std::shared_ptr<WriteLockHandoff> forFile(const std::string& file);

  // How the connections of one pool wait.
  struct Waiter {
    std::shared_ptr<WriteLockHandoff> handoff;
    std::chrono::milliseconds timeout{0};
    std::chrono::milliseconds recheck{10};
    // No wait lasts past this moment, whatever is left of `timeout` (steady clock ticks since its
    // epoch); the end of a shutdown grace. May be set from any thread.
    std::atomic<std::chrono::steady_clock::rep> cut_off{
        std::chrono::steady_clock::time_point::max().time_since_epoch().count()};
  };
  // Installs the wait and the commit signal on `session`, replacing its busy timeout and SQLite's
  // automatic checkpoint. REQUIRES: a SQLite session used by one thread at a time; `waiter`
  // outlives its use.
  static void attach(soci::session& session, const Waiter& waiter);

  // Marks a checkpoint that may hold the write lock while it lives; its end wakes the waiters.
  class Hold {
   public:
    explicit Hold(WriteLockHandoff& handoff);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    WriteLockHandoff& handoff_;
  };

 private:
  static int onBusy(void* waiter, int tries);
  static int onCommit(void* handoff, sqlite_api::sqlite3* db, const char* name, int pages);
  void signal();
  bool held() const;
  void waitForCommit(std::chrono::milliseconds at_most);

  mutable std::mutex mutex_;  // guards commits_ and holds_
  std::condition_variable committed_;
  std::uint64_t commits_ = 0;
  int holds_ = 0;
};

}  // namespace lumo::database
