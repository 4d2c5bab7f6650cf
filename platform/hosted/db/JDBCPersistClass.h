// Native com.orvik.qrl.pendar.lumo.db.JDBCPersist.
//
// With a batch method (a table insert): records are accepted into a bounded retry buffer on the
// delivery threads and written by the operator thread in transactions of up to kBatchRows rows.
//  - Database unreachable: the rows stay in the buffer and are retried (backoff up to 2 s) after a
//    reconnect, so a server restart loses no accepted row. A commit whose outcome is unknown is
//    retried too, so such a batch may be stored twice, never lost.
//  - A batch refused on a live connection is retried row by row; a row refused on its own is
//    logged with the reason and counted in nRowsRefused.
//  - Buffer full: while the database answers, a delivery waits for room (back-pressure); while it
//    does not, the row is not accepted: logged with the reason and counted in nRowsDropped.
//  - Shutdown: the buffer is drained; rows that still cannot be written after kShutdownAttempts
//    tries are logged with the reason and counted in nRowsLost.
// Metrics: nRowsWritten, nRowsRefused, nRowsDropped, nRowsLost, nRowsBuffered (current).
// The bound is the operator's optional setting `dbRetryBufferRows` (default 100000).
// With a query method (a record that yields an output record), each record is handled at once
// like JDBCExecutor, without the window marker.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "platform/hosted/db/DatabaseClass.h"

namespace FLQ::JNI {

class JDBCPersistClass final : public DatabaseClass {
 public:
  static constexpr std::size_t kBatchRows = 5000;
  static constexpr std::size_t kDefaultBufferRows = 100000;
  static constexpr int kShutdownAttempts = 3;

  JDBCPersistClass(Operator& op, const OpSetup& setup);
  void processTuple(const Tuple& tuple, uint32 port) override;
  void processRaw(const NativeByteBuffer& buffer, uint32 port) override;
  void processPunctuation(Punctuation punct, uint32 port) override;
  void complete() override;
  void shutdown() override;

 private:
  void accept(std::unique_ptr<Tuple> row);
  // Writes the first `count` buffered rows; returns false when the database was unreachable.
  bool writeBatch(std::size_t count);
  void popFront(std::size_t count);

  std::size_t capacity_;
  std::mutex mutex_;  // guards everything below
  std::condition_variable has_rows_;
  std::condition_variable has_room_;
  std::deque<std::unique_ptr<Tuple>> buffer_;
  bool input_closed_ = false;
  bool stopping_ = false;
  bool reachable_ = true;
  std::string last_error_;
};

}  // namespace FLQ::JNI
