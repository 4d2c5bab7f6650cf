#include "platform/hosted/db/JDBCPersistClass.h"

#include <soci/soci.h>

#include <optional>
#include <thread>
#include <vector>

#include "platform/runtime/ShutdownGrace.h"

namespace FLQ::JNI {
namespace {

// A query method's record is tried again while the database cannot take it, until shutdown.
constexpr int kUntilShutdown = 0;
using Clock = std::chrono::steady_clock;

// The set-up parameter `name` when given (at least 1), else `fallback`.
std::size_t positiveParameter(const Operator& op, const OpSetup& setup, const std::string& name,
                              std::size_t fallback) {
  const std::optional<int32> v = setup.get<int32>(name);
  if (!v) return fallback;
  if (*v < 1) {
    throw FLQRuntimeOperatorException(name + " is " + std::to_string(*v) + ", not at least 1",
                                      op.getName());
  }
  return static_cast<std::size_t>(*v);
}

}  // namespace

JDBCPersistClass::JDBCPersistClass(Operator& op, const OpSetup& setup)
    : DatabaseClass(op, setup),
      batch_rows_(positiveParameter(op, setup, "daoPoolSize", kBatchRows)),
      capacity_(
          positiveParameter(op, setup, "daoPoolMaxWaterMark",
                            optionalSetting<uint32>(op, "dbRetryBufferRows", kDefaultBufferRows))),
      persist_(setup.get<bool>("persist").value_or(true)),
      shutdown_grace_(
          optionalSetting<float64>(op, "dbShutdownGraceSeconds", kDefaultShutdownGraceSeconds)) {
  if (capacity_ == 0) throw FLQRuntimeOperatorException("dbRetryBufferRows is 0", op.getName());
  if (!(shutdown_grace_.count() >= 0)) {
    throw FLQRuntimeOperatorException("dbShutdownGraceSeconds is negative", op.getName());
  }
  for (const char* m : {"nRowsWritten", "nRowsRefused", "nRowsDropped", "nRowsLost",
                        "nRowsBuffered", "nRecordsFailed", "nRowsNotPersisted"}) {
    metric(m).setValue(0);
  }
}

void JDBCPersistClass::processTuple(const Tuple& tuple, uint32) {
  if (!method().batched()) {
    if (!runQuery(&tuple, kUntilShutdown)) emitFailureRecord(tuple);
    return;
  }
  accept(tuple.clone());
}

void JDBCPersistClass::processRaw(const NativeByteBuffer& buffer, uint32 port) {
  if (!method().batched()) {
    processTuple(*buffer.read(), port);
    return;
  }
  accept(buffer.read());
}

void JDBCPersistClass::accept(std::unique_ptr<Tuple> row) {
  if (!persist_) {
    metric("nRowsNotPersisted").incrementValue();
    return;
  }
  std::unique_lock lock(mutex_);
  // Back-pressure while the database keeps up; a down database must not stall the stream.
  has_room_.wait(lock,
                 [this] { return buffer_.size() < capacity_ || !reachable_ || writer_done_; });
  if (writer_done_) {
    lock.unlock();
    logError("row lost (" + row->toString() + ")", "it arrived after the writer stopped at shutdown");
    metric("nRowsLost").incrementValue();
    return;
  }
  if (buffer_.size() >= capacity_) {
    const std::string reason = "retry buffer full (" + std::to_string(capacity_) +
                               " rows) while the database is unavailable: " + last_error_;
    lock.unlock();
    logError("row dropped (" + row->toString() + ")", reason);
    metric("nRowsDropped").incrementValue();
    return;
  }
  buffer_.push_back(std::move(row));
  metric("nRowsBuffered").setValue(static_cast<int64>(buffer_.size()));
  has_rows_.notify_one();
}

void JDBCPersistClass::processPunctuation(Punctuation punct, uint32) {
  if (punct != Punctuation::FinalMarker) return;
  std::lock_guard lock(mutex_);
  input_closed_ = true;
  has_rows_.notify_all();
}

void JDBCPersistClass::popFront(std::size_t count) {
  std::lock_guard lock(mutex_);
  buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(count));
  metric("nRowsBuffered").setValue(static_cast<int64>(buffer_.size()));
  has_room_.notify_all();
}

void JDBCPersistClass::loseBuffer(const std::string& reason) {
  const std::size_t lost = buffer_.size();
  for (const auto& row : buffer_) logError("row lost (" + row->toString() + ")", reason);
  buffer_.clear();
  metric("nRowsBuffered").setValue(0);
  metric("nRowsLost").incrementValue(static_cast<int64>(lost));
  logError(std::to_string(lost) + " rows not written at shutdown", reason);
}

// A failure that is the database's (transient, or the connection gone) leaves the batch for a
// retry; only what a live database refuses for this row's sake is refused.
bool JDBCPersistClass::writeBatch(std::size_t count) {
  std::vector<const Tuple*> rows;
  {
    // Only this thread removes rows, so the pointers stay valid after the lock is released.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(buffer_[i].get());
  }
  auto store = [this](lumo::database::ConnectionPool::Lease& session,
                      std::span<const Tuple* const> some) {
    soci::transaction tx(*session);
    method().write(session.connection(), some);
    tx.commit();
    metric("nRowsWritten").incrementValue(static_cast<int64>(some.size()));
    if (logStatus()) logInfo("wrote " + std::to_string(some.size()) + " rows");
  };
  std::optional<std::string> error =
      storeOrNarrow(rows, store, [this](std::size_t n) { popFront(n); });
  if (!error) return true;
  std::lock_guard lock(mutex_);
  last_error_ = *error;
  return false;
}

// Runs until the input is final and every accepted row is written. Once shutdown is requested the
// grace period starts; a retry pause never ends early on that request (the pause is what keeps a
// down database from being hammered), only at the end of the grace period.
void JDBCPersistClass::complete() {
  std::chrono::milliseconds backoff(100);
  FLQ::ShutdownGrace grace(op().getPE(), shutdown_grace_.count());
  auto graceOver = [&] { return grace.over(); };
  std::unique_lock lock(mutex_);
  for (;;) {
    while (buffer_.empty() && !input_closed_ && !graceOver()) {
      has_rows_.wait_for(lock, std::chrono::milliseconds(200));
    }
    if (buffer_.empty()) break;
    const std::size_t count = std::min(buffer_.size(), batch_rows_);
    lock.unlock();
    const bool written = writeBatch(count);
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
      logError("database unavailable, " + std::to_string(buffer_.size()) + " rows held for retry",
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
}

void JDBCPersistClass::shutdown() {
  std::lock_guard lock(mutex_);
  writer_done_ = true;
  has_room_.notify_all();
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCPersist", JDBCPersistClass);

}  // namespace FLQ::JNI
