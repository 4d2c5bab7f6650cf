#include "platform/hosted/db/BatchSinkClass.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "platform/runtime/ShutdownGrace.h"

namespace FLQ::JNI {

BatchSinkClass::BatchSinkClass(Operator& op, const OpSetup& setup, std::string noun)
    : DatabaseClass(op, setup), noun_(std::move(noun)) {}

BatchSinkClass::BatchSinkClass(Operator& op, const OpSetup& setup,
                               const lumo::database::DaoMethod& method, std::string noun)
    : DatabaseClass(op, setup, method), noun_(std::move(noun)) {}

void BatchSinkClass::configure(std::size_t batch_rows, std::chrono::seconds window,
                               std::optional<std::size_t> capacity) {
  batch_rows_ = batch_rows;
  window_ = window;
  const auto setting = optionalSetting<uint32>(op(), "dbRetryBufferRows", kDefaultBufferRows);
  capacity_ = capacity.value_or(setting);
  shutdown_grace_ = std::chrono::duration<double>(
      optionalSetting<float64>(op(), "dbShutdownGraceSeconds", kDefaultShutdownGraceSeconds));
  if (capacity_ == 0) throw FLQRuntimeOperatorException("dbRetryBufferRows is 0", op().getName());
  if (!(shutdown_grace_.count() >= 0)) {
    throw FLQRuntimeOperatorException("dbShutdownGraceSeconds is negative", op().getName());
  }
  for (const char* m : {"nRowsDropped", "nRowsLost", "nRowsBuffered"}) metric(m).setValue(0);
}

void BatchSinkClass::accept(std::unique_ptr<Tuple> record) {
  std::unique_lock lock(mutex_);
  // Back-pressure while the database keeps up; a down database must not stall the stream.
  has_room_.wait(lock,
                 [this] { return buffer_.size() < capacity_ || !reachable_ || writer_done_; });
  if (writer_done_) {
    lock.unlock();
    logError(noun_ + " lost (" + record->toString() + ")",
             "it arrived after the writer stopped at shutdown");
    metric("nRowsLost").incrementValue();
    return;
  }
  if (buffer_.size() >= capacity_) {
    const std::string reason = "retry buffer full (" + std::to_string(capacity_) + " " + nouns() +
                               ") while the database is unavailable: " + last_error_;
    lock.unlock();
    logError(noun_ + " dropped (" + record->toString() + ")", reason);
    metric("nRowsDropped").incrementValue();
    return;
  }
  buffer_.push_back({std::move(record), Clock::now()});
  metric("nRowsBuffered").setValue(static_cast<int64>(buffer_.size()));
  has_rows_.notify_one();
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
  std::lock_guard lock(mutex_);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  metric("nRowsBuffered").setValue(static_cast<int64>(buffer_.size()));
  has_room_.notify_all();
  if (buffer_.empty()) drained_.notify_all();
}

void BatchSinkClass::loseBuffer(const std::string& reason) {
  const std::size_t lost = buffer_.size();
  for (const auto& p : buffer_) logError(noun_ + " lost (" + p.record->toString() + ")", reason);
  buffer_.clear();
  metric("nRowsBuffered").setValue(0);
  metric("nRowsLost").incrementValue(static_cast<int64>(lost));
  logError(std::to_string(lost) + " " + nouns() + " not written at shutdown", reason);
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
                      std::span<const Tuple* const> some) { storeRows(session, some); };
  std::optional<std::string> error =
      storeOrNarrow(rows, store, [this](std::size_t n) { popFront(n); });
  if (!error) return true;
  std::lock_guard lock(mutex_);
  last_error_ = *error;
  return false;
}

// Closes a batch at `batch_rows_` records, `window_` after its first record, or at the final
// marker, and writes it. Once shutdown is requested the grace period starts; a retry pause never
// ends early on that request (the pause is what keeps a down database from being hammered), only
// at the end of the grace period.
void BatchSinkClass::complete() {
  std::chrono::milliseconds backoff(100);
  ShutdownGrace grace(op().getPE(), shutdown_grace_.count());
  auto graceOver = [&] { return grace.over(); };
  auto batchClosed = [&] {
    return buffer_.size() >= batch_rows_ ||
           (!buffer_.empty() &&
            (input_closed_ || Clock::now() >= buffer_.front().arrived + window_));
  };
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!batchClosed() && !(buffer_.empty() && input_closed_) && !graceOver()) {
      Clock::time_point wake = Clock::now() + std::chrono::milliseconds(200);
      if (!buffer_.empty()) wake = std::min(wake, buffer_.front().arrived + window_);
      has_rows_.wait_until(lock, wake);
    }
    if (buffer_.empty()) break;
    const std::size_t count = std::min(buffer_.size(), batch_rows_);
    lock.unlock();
    bool written = false;
    try {
      written = writeBatch(count);
    } catch (const lumo::database::DatabaseFileLost& e) {
      // No database to wait for: what is held is lost now, and the operator fails.
      lock.lock();
      loseBuffer(e.what());
      lock.unlock();
      shutdown();
      throw;
    }
    lock.lock();
    if (written) {
      backoff = std::chrono::milliseconds(100);
      if (!reachable_) {
        reachable_ = true;
        logInfo("database reachable again");
      }
      continue;
    }
    if (reachable_) {
      reachable_ = false;
      has_room_.notify_all();
      logError("database unavailable, " + std::to_string(buffer_.size()) + " " + nouns() +
                   " held for retry",
               last_error_);
    }
    if (graceOver()) {
      loseBuffer(last_error_);
      break;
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
}

void BatchSinkClass::shutdown() {
  std::lock_guard lock(mutex_);
  writer_done_ = true;
  has_room_.notify_all();
  drained_.notify_all();
}

}  // namespace FLQ::JNI
