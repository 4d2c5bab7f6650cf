/*
 * Runs checkpoint passes for one file on a thread the constructor starts: run sleeps a period on
 * stop_requested_ and calls pass until the destructor sets stop_. pass checkpoints under
 * pass_mutex_ when the file watch allows, and counts itself under mutex_. checkpoint keeps a
 * connection of its own, opened on first use and dropped after a failure so that the next pass
 * reconnects.
 */
#include "platform/database/WalCheckpointer.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>

#include "platform/database/SharedPerFile.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartGate.h"

namespace lumo::database {

using namespace sqlite_api;

namespace {

void logLine(int level, const std::string& text) {
  FLQ::write_log(level, FLQ::flqAppLogAspect("database"), "WalCheckpointer", __FILE__, __LINE__,
                 text);
}

}  // namespace

std::shared_ptr<WalCheckpointer> WalCheckpointer::forFile(const DataSource& source, Policy policy) {
  return SharedPerFile<WalCheckpointer>::get(
      source.file(), [&] { return std::make_shared<WalCheckpointer>(source, policy); });
}

WalCheckpointer::WalCheckpointer(DataSource source, Policy policy)
    : source_(std::move(source)),
      policy_(policy),
      handoff_(WriteLockHandoff::forFile(source_.file())),
      watch_(DatabaseFileWatch::forFile(source_.file())) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error& e) {
    // std::thread reports a thread it cannot make as std::system_error, raised again here with the
    // file named.
    throw FLQ::PartThreadNotStarted("the checkpointer of " + source_.file(), e);
  }
}

WalCheckpointer::~WalCheckpointer() {
  {
    std::lock_guard lock(mutex_);
    // Set under mutex_ so the waiting thread cannot test the predicate, miss the change and then
    // sleep a whole period.
    stop_ = true;
  }
  stop_requested_.notify_all();
  thread_.join();
}

void WalCheckpointer::run() {
  std::unique_lock lock(mutex_);
  // wait_for returns the predicate: false after a full period, which runs a pass; true once stop_
  // is set, even mid-wait, which ends the loop.
  while (!stop_requested_.wait_for(lock, policy_.period, [this] { return stop_; })) {
    lock.unlock();
    pass();
    lock.lock();
  }
}

std::uint64_t WalCheckpointer::passes() const {
  std::lock_guard lock(mutex_);
  return passes_;
}

void WalCheckpointer::pass() {
  {
    std::lock_guard lock(pass_mutex_);
    if (watch_->known() && !watch_->check()) {
      try {
        checkpoint();
        if (failing_) logLine(FLQ::L_INFO, "checkpoints of " + source_.file() + " succeed again");
        failing_ = false;
      } catch (const std::exception& e) {
        connection_.reset();
        // Only the first failure in a row is logged; the next success logs one line.
        if (!failing_) {
          logLine(FLQ::L_ERROR, "checkpoint of the write-ahead log of " + source_.file() +
                                    " failed, trying again every " +
                                    std::to_string(policy_.period.count()) + " ms: " + e.what());
        }
        failing_ = true;
      }
    }
  }
  std::lock_guard lock(mutex_);
  ++passes_;
}

void WalCheckpointer::checkpoint() {
  if (!connection_) {
    connection_ = source_.connect();
    // Its busy handler bounds how long a restart holds the writers back for the readers.
    *connection_ << "PRAGMA busy_timeout=" + std::to_string(policy_.restart_wait.count());
    // Read once per connection: it sizes a log frame in the oversize test.
    int page_size = 0;
    *connection_ << "PRAGMA page_size", soci::into(page_size);
    page_size_ = page_size;
  }
  sqlite3* db = static_cast<soci::sqlite3_session_backend*>(connection_->get_backend())->conn_;
  auto run = [&](int mode) {
    int log_pages = 0;
    int copied_pages = 0;
    const int code = sqlite3_wal_checkpoint_v2(db, nullptr, mode, &log_pages, &copied_pages);
    // Busy: readers still use the log, or another connection checkpoints; the next pass retries.
    if (code != SQLITE_OK && code != SQLITE_BUSY) {
      throw soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(db),
                                     sqlite3_extended_errcode(db));
    }
    return log_pages;
  };
  const std::int64_t log_pages = run(SQLITE_CHECKPOINT_PASSIVE);
  std::error_code ec;
  const std::uintmax_t file_size = std::filesystem::file_size(source_.file() + "-wal", ec);
  // A log file whose size cannot be read counts as 0 bytes and is never judged oversized.
  const auto file_bytes = ec ? 0 : static_cast<std::int64_t>(file_size);
  // Each frame of the log is a page and its 24-octet header.
  const bool oversized = log_pages >= 0 && file_bytes > policy_.shrink_above_bytes &&
                         file_bytes > 4 * log_pages * (page_size_ + 24);
  // With the defaults and 4,096-byte pages, a log of 1,000 pages restarts; one of 100 pages in a
  // 20 MiB file is oversized, as 20,971,520 bytes exceed both 16 MiB and 4 × 100 × 4,120 =
  // 1,648,000, so it is truncated.
  if (log_pages >= policy_.restart_pages || oversized) {
    WriteLockHandoff::Hold hold(*handoff_);
    run(oversized ? SQLITE_CHECKPOINT_TRUNCATE : SQLITE_CHECKPOINT_RESTART);
  }
}

}  // namespace lumo::database
