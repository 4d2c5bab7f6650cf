// What the database sinks that write in batches (JDBCPersist, the operations-center sink) share:
// a bounded retry buffer filled by the delivery threads and the writer loop of the operator thread.
//  - The writer takes up to `batch_rows` records as a batch once it holds that many, once its
//    first record has waited `window`, or once the input is final, and writes it with storeRows()
//    through storeOrNarrow().
//  - Database unavailable: the records stay and are retried with backoff (100 ms doubling up to
//    2 s); "database unavailable, N <noun>s held for retry" is logged once per outage and
//    "database reachable again" when a batch is written again.
//  - Buffer full (`dbRetryBufferRows`, default 100000): while the database answers, a delivery
//    waits for room; while it does not, the record is logged and counted in nRowsDropped.
//  - Shutdown: once requested, the writer has `dbShutdownGraceSeconds` (default 30); a retry pause
//    ends early only at the end of the grace. What is still unwritten then is logged and counted in
//    nRowsLost, as is a record that arrives after the writer stopped.
//  - The SQLite file gone (DatabaseFileLost): what is held is logged and counted in nRowsLost, the
//    writer stops as at the end of the grace, and complete() throws, so the operator fails.
// Metrics: nRowsDropped, nRowsLost, nRowsBuffered (current); storeOrNarrow counts nRowsRefused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "platform/hosted/db/DatabaseClass.h"

namespace FLQ::JNI {

class BatchSinkClass : public DatabaseClass {
 public:
  static constexpr std::size_t kDefaultBufferRows = 100000;
  static constexpr double kDefaultShutdownGraceSeconds = 30;

  // `noun` names a record in the log ("row", "record").
  BatchSinkClass(Operator& op, const OpSetup& setup, std::string noun);
  BatchSinkClass(Operator& op, const OpSetup& setup, const lumo::database::DaoMethod& method,
                 std::string noun);
  // Runs the writer until the input is final and the buffer written, or the grace is over.
  void complete() override;
  void shutdown() override;

 protected:
  // Called once by the constructor, before anything is taken: batches of up to `batch_rows`
  // records, a batch closing too once its first record waited `window`; reads and checks
  // dbRetryBufferRows (replaced by `capacity` when given) and dbShutdownGraceSeconds.
  void configure(std::size_t batch_rows, std::chrono::seconds window,
                 std::optional<std::size_t> capacity = std::nullopt);
  // Takes `record` into the buffer, waiting for room while the database answers.
  void accept(std::unique_ptr<Tuple> record);
  // The input is final: the writer writes what is left and stops.
  void closeInput();
  // Returns once every record taken is written or given up (at once with nothing taken).
  void waitWritten();
  // Writes `rows` in one committed transaction on `lease` (see StoreRows).
  virtual void storeRows(lumo::database::ConnectionPool::Lease& lease,
                         std::span<const Tuple* const> rows) = 0;

 private:
  using Clock = std::chrono::steady_clock;
  struct Pending {
    std::unique_ptr<Tuple> record;
    Clock::time_point arrived;
  };
  // Writes the first `count` records, refusing records the database refuses. False when the
  // database was unavailable (the records stay).
  bool writeBatch(std::size_t count);
  void popFront(std::size_t count);
  // Logs and counts the buffered records as lost. Caller holds mutex_.
  void loseBuffer(const std::string& reason);
  std::string nouns() const { return noun_ + "s"; }

  std::string noun_;
  std::size_t capacity_ = kDefaultBufferRows;
  std::chrono::duration<double> shutdown_grace_{kDefaultShutdownGraceSeconds};
  std::size_t batch_rows_ = 1;
  std::chrono::seconds window_{0};
  std::mutex mutex_;  // guards everything below
  std::condition_variable has_rows_;
  std::condition_variable has_room_;
  std::condition_variable drained_;
  std::deque<Pending> buffer_;
  bool input_closed_ = false;
  bool writer_done_ = false;  // no record accepted from now on is written
  bool reachable_ = true;
  std::string last_error_;
};

}  // namespace FLQ::JNI
