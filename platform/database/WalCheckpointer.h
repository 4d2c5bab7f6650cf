// Keeps the write-ahead log of one SQLite file short, off the writers' path.
//
// SQLite's own checkpoint runs inside the commit that takes the log past 1,000 pages, on the
// committing writer's thread. With several connections of one process writing and reading without
// pause it never finds a moment when no reader uses the log, so the log is never started again
// from its beginning: it grows without bound (a quarter of a gigabyte within a minute of the whole
// application at 10,000 positions/s) and every commit of every writer then tries a checkpoint.
//
// So the sessions of a ConnectionPool on SQLite run with the automatic checkpoint off, and one
// WalCheckpointer per file and process checkpoints on its own thread and connection, every
// `period`: a passive checkpoint (copies into the database what no reader still needs, never
// waits), then, once the log holds `restart_pages` pages or more, a restarting one. That one holds
// writers back while it waits at most `restart_wait` for the readers of the log to finish, so that
// the next writer starts the log from its beginning; when the readers take longer it gives up and
// the next pass tries again.
//
// SQLite writes a restarted log over the file from its beginning and never shrinks it, so a log
// that a long read kept from restarting would keep its peak size for good (a 60 s read left 69 MB).
// A pass that finds the file larger than `shrink_above_bytes` and more than four times what the
// log holds restarts it and cuts the file to nothing (a truncating checkpoint); the file grows again
// to what the writes between two restarts need. Under steady writes the log holds about the file's
// size, so the file is not cut: a file cut at every restart (SQLite's journal_size_limit, once on
// every session) had to be grown again by every writer, which at 15,000 positions/s slowed the
// writes until the restarts failed and the log grew to hundreds of MB.
//
// Writers of the file in this process wait that hold out whatever their busy timeout
// (WriteLockHandoff::Hold). Nothing is lost by a checkpoint that fails: the log keeps every commit
// until one succeeds. A failure other than busy readers is logged once until a pass
// succeeds again, and the connection is opened afresh at the next pass. Each pass first looks
// whether the file at the path is still the one the process opened (DatabaseFileWatch, which logs a
// loss); once it is not, passes do nothing. Nor do they before a session of the process has opened
// the file: there may be none yet, or one not yet in WAL mode that another process holds, whose
// switch to WAL would hold this thread, and so the end of lumo, for a whole busy timeout.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/database/DataSource.h"
#include "platform/database/DatabaseFileWatch.h"
#include "platform/database/WriteLockHandoff.h"

namespace soci {
class session;
}

namespace lumo::database {

class WalCheckpointer {
 public:
  struct Policy {
    std::chrono::milliseconds period{500};
    // 4 MiB with SQLite's default page of 4,096 bytes, the size at which SQLite itself checkpoints.
    std::int64_t restart_pages = 1000;
    std::chrono::milliseconds restart_wait{100};
    // A log file larger than this and more than four times what the log holds is cut to nothing
    // at its restart.
    std::int64_t shrink_above_bytes = 16LL << 20;
  };

  // The checkpointer of `source`'s file in this process, started by the first caller and stopped
  // when the last holder lets it go (every pool on the file shares it). Later callers get the
  // running one, whatever their policy. REQUIRES: a SQLite data source. Safe from any thread.
  static std::shared_ptr<WalCheckpointer> forFile(const DataSource& source, Policy policy);

  // Starts the thread; its first pass comes one period from now. A checkpointer of its own, for
  // tests that drive pass() while no other one runs on the file. Throws FLQ::PartThreadNotStarted
  // when the system makes no thread (forFile too).
  WalCheckpointer(DataSource source, Policy policy);
  // Stops the thread, waiting for a pass under way.
  ~WalCheckpointer();
  WalCheckpointer(const WalCheckpointer&) = delete;
  WalCheckpointer& operator=(const WalCheckpointer&) = delete;

  // Runs one pass now. Does nothing while the file does not exist yet (the first pool session
  // creates and migrates it) and once it is lost. Safe from any thread; passes never overlap.
  void pass();
  // Passes completed since start, successful or not.
  std::uint64_t passes() const;

 private:
  void run();
  // One pass on connection_. Throws soci::soci_error for a failure other than busy readers.
  void checkpoint();

  const DataSource source_;
  const Policy policy_;
  const std::shared_ptr<WriteLockHandoff> handoff_;
  const std::shared_ptr<DatabaseFileWatch> watch_;
  std::mutex pass_mutex_;  // one pass at a time; guards connection_ and failing_
  std::unique_ptr<soci::session> connection_;
  std::int64_t page_size_ = 4096;  // the file's, read with connection_
  bool failing_ = false;
  mutable std::mutex mutex_;  // guards stop_ and passes_
  std::condition_variable stop_requested_;
  bool stop_ = false;
  std::uint64_t passes_ = 0;
  std::thread thread_;  // started in the constructor's body, once everything above is ready
};

}  // namespace lumo::database
