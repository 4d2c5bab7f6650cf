#include "platform/hosted/db/JDBCPersistClass.h"

#include <soci/soci.h>

#include <chrono>
#include <vector>

#include "platform/runtime/Cast.h"

namespace FLQ::JNI {
namespace {
constexpr int kQueryAttempts = 5;
}

JDBCPersistClass::JDBCPersistClass(Operator& op, const OpSetup& setup)
    : DatabaseClass(op, setup), capacity_(kDefaultBufferRows) {
  if (const std::string* bound = op.getContext().findRTC("dbRetryBufferRows")) {
    try {
      capacity_ = flq_cast<uint32>(*bound);
    } catch (const FLQRuntimeException& e) {
      throw FLQRuntimeOperatorException(e.what(), op.getName());
    }
    if (capacity_ == 0) throw FLQRuntimeOperatorException("dbRetryBufferRows is 0", op.getName());
  }
  for (const char* m : {"nRowsWritten", "nRowsRefused", "nRowsDropped", "nRowsLost",
                        "nRowsBuffered", "nRecordsFailed"}) {
    metric(m).setValue(0);
  }
}

void JDBCPersistClass::processTuple(const Tuple& tuple, uint32) {
  if (!method().batched()) {
    runQuery(&tuple, kQueryAttempts);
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
  std::unique_lock lock(mutex_);
  // Back-pressure while the database keeps up; a down database must not stall the stream.
  has_room_.wait(lock, [this] { return buffer_.size() < capacity_ || !reachable_ || stopping_; });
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

bool JDBCPersistClass::writeBatch(std::size_t count) {
  std::vector<const Tuple*> rows;
  {
    // Only this thread removes rows, so the pointers stay valid after the lock is released.
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < count; ++i) rows.push_back(buffer_[i].get());
  }
  std::string error;
  try {
    auto session = pool().acquire();
    try {
      soci::transaction tx(*session);
      method().write(*session, rows);
      tx.commit();
      metric("nRowsWritten").incrementValue(static_cast<int64>(count));
      if (logStatus()) logInfo("wrote " + std::to_string(count) + " rows");
      popFront(count);
      return true;
    } catch (const std::exception& e) {
      error = e.what();
      if (!alive(*session)) {
        session.discard();
        throw;
      }
    }
    // Refused on a live connection: find the rows at fault one by one.
    for (const Tuple* row : rows) {
      try {
        soci::transaction tx(*session);
        method().write(*session, std::span<const Tuple* const>(&row, 1));
        tx.commit();
        metric("nRowsWritten").incrementValue();
      } catch (const std::exception& e) {
        if (!alive(*session)) {
          session.discard();
          throw;
        }
        logError("row refused (" + row->toString() + ")", e.what());
        metric("nRowsRefused").incrementValue();
      }
      popFront(1);
    }
    return true;
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    last_error_ = pool().source().scrub(e.what());
    return false;
  }
}

void JDBCPersistClass::complete() {
  std::chrono::milliseconds backoff(100);
  int failures_while_stopping = 0;
  for (;;) {
    std::size_t count = 0;
    {
      std::unique_lock lock(mutex_);
      while (buffer_.empty() && !input_closed_ && !stopping_ && !op().getShutdownRequested()) {
        has_rows_.wait_for(lock, std::chrono::milliseconds(200));
      }
      if (op().getShutdownRequested()) stopping_ = true;
      if (buffer_.empty()) break;
      count = std::min(buffer_.size(), kBatchRows);
    }
    if (writeBatch(count)) {
      backoff = std::chrono::milliseconds(100);
      std::lock_guard lock(mutex_);
      if (!reachable_) {
        reachable_ = true;
        logInfo("database reachable again");
      }
      continue;
    }
    std::string reason;
    {
      std::lock_guard lock(mutex_);
      reason = last_error_;
      if (reachable_) {
        reachable_ = false;
        has_room_.notify_all();
        logError("database unavailable, " + std::to_string(buffer_.size()) + " rows held for retry",
                 reason);
      }
      if (stopping_ && ++failures_while_stopping >= kShutdownAttempts) {
        const std::size_t lost = buffer_.size();
        buffer_.clear();
        metric("nRowsBuffered").setValue(0);
        metric("nRowsLost").incrementValue(static_cast<int64>(lost));
        logError(std::to_string(lost) + " rows not written at shutdown", reason);
        break;
      }
    }
    op().getPE().blockUntilShutdownRequest(backoff.count() / 1000.0);
    backoff = std::min(backoff * 2, std::chrono::milliseconds(2000));
  }
}

void JDBCPersistClass::shutdown() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
  has_rows_.notify_all();
  has_room_.notify_all();
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCPersist", JDBCPersistClass);

}  // namespace FLQ::JNI
