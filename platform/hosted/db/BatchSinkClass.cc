#include "platform/hosted/db/BatchSinkClass.h"

#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "platform/runtime/ShutdownGrace.h"

namespace FLQ::JNI {
namespace {

// How often the writer looks for a shutdown request while idle.
constexpr std::chrono::milliseconds kLookEvery = lumo::database::GraceKeeper::kLookEvery;

std::string seconds(std::chrono::duration<double> d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", d.count());
  return text;
}

}  // namespace

BatchSinkClass::BatchSinkClass(Operator& op, const OpSetup& setup, std::string noun)
    : DatabaseClass(op, setup),
      noun_(std::move(noun)),
      rows_buffered_(metric("nRowsBuffered")),
      dropped_(noun_, "dropped"),
      lost_(noun_, "lost") {}

BatchSinkClass::BatchSinkClass(Operator& op, const OpSetup& setup,
                               const lumo::database::DaoMethod& method, std::string noun)
    : DatabaseClass(op, setup, method),
      noun_(std::move(noun)),
      rows_buffered_(metric("nRowsBuffered")),
      dropped_(noun_, "dropped"),
      lost_(noun_, "lost") {}

void BatchSinkClass::configure(std::size_t batch_rows, std::chrono::seconds window,
                               std::optional<std::size_t> capacity,
                               std::optional<std::size_t> group_rows) {
  batch_rows_ = batch_rows;
  group_rows_ = std::max(batch_rows, group_rows.value_or(batch_rows));
  window_ = window;
  lock_timeout_ = std::chrono::milliseconds(pool().source().busyTimeoutMs());
  capacity_ = capacity.value_or(settings().retry_buffer_rows);
  for (const char* m : {"nRowsDropped", "nRowsLost", "nRowsBuffered"}) metric(m).setValue(0);
}

void BatchSinkClass::accept(std::unique_ptr<Tuple> record) {
  std::unique_lock lock(mutex_);
  // Back-pressure while the database keeps up; a down database must not stall the stream.
  has_room_.wait(lock,
                 [this] { return buffer_.size() < capacity_ || !reachable_ || writer_done_; });
  std::optional<RowTally::Line> given_up;
  if (writer_done_) {
    given_up = lose(1, *record, "it arrived after the writer stopped at shutdown");
  } else if (buffer_.size() >= capacity_) {
    metric("nRowsDropped").incrementValue();
    given_up = dropped_.add(1, record->toString(),
                            "retry buffer full (" + std::to_string(capacity_) + " " + nouns() +
                                ") while the database is unavailable: " + last_error_,
                            Clock::now());
  } else {
    const Clock::time_point now = Clock::now();
    buffer_.push_back({std::move(record), now});
    rows_buffered_.setValue(static_cast<int64>(buffer_.size()));
    const std::optional<std::string> behind = behindLine(now);
    // Only a first record (the writer's wake-up time) or a full batch can close a batch; waking
    // the writer for every record would have it take the lock back from the deliveries each time.
    const bool wake = buffer_.size() == 1 || buffer_.size() == batch_rows_;
    lock.unlock();
    if (wake) has_rows_.notify_one();
    if (behind) logInfo(*behind);
    return;
  }
  lock.unlock();
  logError(given_up);
}

void BatchSinkClass::closeInput() {
  std::lock_guard lock(mutex_);
  input_closed_ = true;
  has_rows_.notify_all();
}

void BatchSinkClass::waitWritten() {
  std::unique_lock lock(mutex_);
  // Only records taken are waited for: an input wired to nothing is closed before the writer
  // thread exists, and with nothing taken there is nothing to write first.
  drained_.wait(lock, [this] { return writer_done_ || buffer_.empty(); });
}

void BatchSinkClass::popFront(std::size_t count) {
  // Freed after the lock is released: a batch is up to thousands of records, and the deliveries
  // wait for the lock meanwhile.
  std::vector<std::unique_ptr<Tuple>> written;
  written.reserve(count);
  std::unique_lock lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) written.push_back(std::move(buffer_[i].record));
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  rows_buffered_.setValue(static_cast<int64>(buffer_.size()));
  writing_since_.reset();  // written: the database answers
  has_room_.notify_all();
  if (buffer_.empty()) drained_.notify_all();
  // During an outage's last batch the writer says the database is back first.
  const std::optional<std::string> behind = reachable_ ? behindLine(Clock::now()) : std::nullopt;
  lock.unlock();
  if (behind) logInfo(*behind);
}

// Measured by the age of the oldest record held rather than by their number: a few thousand
// records are one batch at 10,000 positions/s and minutes of backlog at 25/s. The way back needs
// the oldest under a fifth of the bound, so that a writer just at the bound does not say it with
// every batch.
std::optional<std::string> BatchSinkClass::behindLine(Clock::time_point now) {
  const Clock::duration bound = window_ + kBehindAfter;
  const Clock::duration waited =
      buffer_.empty() ? Clock::duration::zero() : now - buffer_.front().arrived;
  auto held = [&] { return std::to_string(buffer_.size()) + " " + nouns() + " held"; };
  if (!behind_ && reachable_ && waited > bound && !outageNear(now)) {
    behind_ = true;
    return "writes fall behind: " + held() + ", the oldest for " + seconds(waited) + " s";
  }
  if (behind_ && waited < bound / 5) {
    behind_ = false;
    return "writes caught up: " + held();
  }
  return std::nullopt;
}

// A write that waits for another session's lock fails at the lock time-out, and the writer then
// says the outage. With a batch that began as its oldest record came (or as its window closed),
// the time-out ends just as that record has waited the bound: a line said then would come
// milliseconds before the outage's and tell of the same records as falling behind.
bool BatchSinkClass::outageNear(Clock::time_point now) const {
  if (!writing_since_) return false;
  const Clock::time_point timeout_at = *writing_since_ + lock_timeout_;
  return now >= timeout_at - kOutageNear && now <= timeout_at + kOutageNear;
}

std::optional<RowTally::Line> BatchSinkClass::lose(std::size_t count, const Tuple& sample,
                                                   const std::string& reason) {
  metric("nRowsLost").incrementValue(static_cast<int64>(count));
  const std::string& table = method().table();
  op().getPE().reportLoss(table.empty() ? op().getName() : table, static_cast<long long>(count));
  return lost_.add(count, sample.toString(), reason, Clock::now());
}

void BatchSinkClass::loseBuffer(const std::string& reason) {
  if (buffer_.empty()) return;
  logError(lose(buffer_.size(), *buffer_.front().record, reason));
  buffer_.clear();
  rows_buffered_.setValue(0);
}

// One batch, or every full batch held that fits in group_rows_: a writer that fell behind pays a
// transaction's own cost (taking the file's write lock from the other writers, the commit) once
// for them. A batch still filling is left to its count or window.
std::size_t BatchSinkClass::nextWrite() const {
  const std::size_t full = std::min(buffer_.size(), group_rows_) / batch_rows_;
  return full > 1 ? full * batch_rows_ : std::min(buffer_.size(), batch_rows_);
}

// A failure that is the database's (transient, or the connection gone) leaves the batch for a
// retry; only what a live database refuses for this record's sake is refused.
bool BatchSinkClass::writeBatch(std::size_t count) {
  std::vector<const Tuple*> rows;
  {
    // Only this thread removes records, so the pointers stay valid after the lock is released.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(buffer_[i].record.get());
  }
  auto store = [this](lumo::database::ConnectionPool::Lease& session,
                      std::span<const Tuple* const> some) {
    const lumo::database::GraceKeeper::Work running(graceKeeper());
    {
      std::lock_guard lock(mutex_);
      writing_since_ = Clock::now();  // for the deliveries' judgement of an outage near
    }
    storeRows(session, some);
  };
  std::optional<std::string> error =
      storeOrNarrow(rows, store, [this](std::size_t n) { popFront(n); });
  if (!error) return true;
  std::lock_guard lock(mutex_);
  last_error_ = *error;
  return false;
}

// The writer's thread is inside the database's client while a statement runs and cannot end it
// itself, so the grace keeper keeps the grace for it on a thread of its own.
void BatchSinkClass::complete() {
  runWithGrace([this] { write(); });
}

// Closes a batch at `batch_rows_` records, `window_` after its first record, or at the final
// marker, and writes it. Once shutdown is requested the grace period counts; a retry pause never
// ends early on that request (the pause is what keeps a down database from being hammered), only
// at the end of the grace period, and no write starts after it.
void BatchSinkClass::write() {
  std::chrono::milliseconds backoff(100);
  const std::chrono::duration<double> shutdown_grace(graceKeeper().graceSeconds());
  ShutdownGrace grace(op().getPE(), shutdown_grace.count());
  auto graceOver = [&] { return grace.over(); };
  auto batchClosed = [&] {
    return buffer_.size() >= batch_rows_ ||
           (!buffer_.empty() &&
            (input_closed_ || Clock::now() >= buffer_.front().arrived + window_));
  };
  // `failed`: the last write failed, for the reason in last_error_.
  auto unwritten = [&](bool failed) {
    return "not written within the shutdown grace of " + seconds(shutdown_grace) + " s" +
           (failed ? ": " + last_error_ : std::string());
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!batchClosed() && !(buffer_.empty() && input_closed_) && !graceOver()) {
      Clock::time_point wake = Clock::now() + kLookEvery;
      if (!buffer_.empty()) wake = std::min(wake, buffer_.front().arrived + window_);
      has_rows_.wait_until(lock, wake);
    }
    if (buffer_.empty()) break;
    if (graceOver()) {
      loseBuffer(unwritten(!reachable_));
      break;
    }
    const std::size_t count = nextWrite();
    lock.unlock();
    bool written = false;
    try {
      written = writeBatch(count);
    } catch (const lumo::database::DatabaseFileLost& e) {
      // No database to wait for: what is held is lost now, and the operator fails.
      lock.lock();
      writing_since_.reset();
      loseBuffer(e.what());
      lock.unlock();
      shutdown();
      throw;
    }
    lock.lock();
    writing_since_.reset();
    if (written) {
      backoff = std::chrono::milliseconds(100);
      if (!reachable_) {
        reachable_ = true;
        logInfo("database reachable again");
        logError(dropped_.close());
        if (const std::optional<std::string> behind = behindLine(Clock::now())) logInfo(*behind);
      }
      continue;
    }
    // A write the grace's end cut short is no outage: the loss says it.
    if (graceOver()) {
      loseBuffer(unwritten(true));
      break;
    }
    if (reachable_) {
      reachable_ = false;
      // The backlog of the outage is said as caught up once it is written.
      behind_ = true;
      has_room_.notify_all();
      logError("database unavailable, " + std::to_string(buffer_.size()) + " " + nouns() +
                   " held for retry",
               last_error_);
    }
    Clock::time_point wake = Clock::now() + backoff;
    if (grace.ends()) wake = std::min(wake, *grace.ends());
    lock.unlock();
    std::this_thread::sleep_until(wake);
    lock.lock();
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
  }
  writer_done_ = true;
  has_room_.notify_all();
  drained_.notify_all();
  logError(dropped_.close());
  lock.unlock();
  closeRefusals();
}

void BatchSinkClass::shutdown() {
  {
    std::lock_guard lock(mutex_);
    writer_done_ = true;
    has_room_.notify_all();
    drained_.notify_all();
    logError(lost_.close());
  }
  DatabaseClass::shutdown();
}

}  // namespace FLQ::JNI
