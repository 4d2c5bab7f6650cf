// What the database sinks that write in batches (JDBCPersist, the operations-center sink) share:
// a bounded retry buffer filled by the delivery threads and the writer loop of the operator thread.
//  - The writer takes up to `batch_rows` records as a batch once it holds that many, once its
//    first record has waited `window`, or once the input is final, and writes it with storeRows()
//    through storeOrNarrow(). A sink configured with `group_rows` writes the full batches it holds
//    together, up to that many records, in one transaction.
//  - Database unavailable: the records stay and are retried with backoff (100 ms doubling up to
//    2 s); "database unavailable, N <noun>s held for retry" is logged once per outage and
//    "database reachable again" when a batch is written again. A statement waits for another
//    session's lock at most `dbBusyTimeoutSeconds` (DataSource.h) before that counts as an outage.
//  - Writes falling behind: once the oldest record held has waited kBehindAfter past `window`
//    while the database answers, that is logged once, and once more when the writer has caught up
//    (the oldest record held younger than a fifth of that, or none held). Not while a write under
//    way may be about to end in an outage: its wait for a lock reaching `dbBusyTimeoutSeconds`
//    within kOutageNear of now (the default time-out equals kBehindAfter); the outage is said
//    instead, or, when the write succeeds, the writer judges again.
//  - Buffer full (`dbRetryBufferRows`, default 100000): while the database answers, a delivery
//    waits for room; while it does not, the record is counted in nRowsDropped, and logged as
//    RowTally says: the first of the outage with its values, then a total at most once a minute
//    and at the outage's end.
//  - Shutdown: the writer has `dbShutdownGraceSeconds` (default 30) from the shutdown request. A
//    wait for a lock is cut at the grace's end and a statement still running then is interrupted
//    (SQLite: a batch of many rows too, rolled back whole) or cancelled (PostgreSQL) by
//    DatabaseClass's GraceKeeper, and no write starts after it, so the writer ends within the
//    grace however the database holds it. What is still unwritten then
//    is counted in nRowsLost, as is a record that arrives after the writer stopped; both are logged
//    as RowTally says (one line for what the grace left, a total at the end) and reported to the
//    application (ProcessingElement::reportLoss) under the method's table.
//  - The SQLite file gone (DatabaseFileLost): what is held is counted in nRowsLost as at the end of
//    the grace, the writer stops, and complete() throws, so the operator fails.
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
#include "platform/hosted/db/RowTally.h"

namespace FLQ::JNI {

class BatchSinkClass : public DatabaseClass {
 public:
  static constexpr std::chrono::seconds kBehindAfter{10};
  static constexpr std::chrono::seconds kOutageNear{2};

  // `noun` names a record in the log ("row", "record").
  BatchSinkClass(Operator& op, const OpSetup& setup, std::string noun);
  BatchSinkClass(Operator& op, const OpSetup& setup, const lumo::database::DaoMethod& method,
                 std::string noun);
  // Runs the writer until the input is final and the buffer written, or the grace is over.
  void complete() override;
  void shutdown() override;

 protected:
  // Called once by the constructor, before anything is taken: batches of up to `batch_rows`
  // records, a batch closing too once its first record waited `window`; holds at most
  // dbRetryBufferRows records (`capacity` in its place when given, at least 1). With `group_rows`
  // above `batch_rows`, a writer that holds several full batches writes as many of them as fit in
  // `group_rows` records in one transaction.
  void configure(std::size_t batch_rows, std::chrono::seconds window,
                 std::optional<std::size_t> capacity = std::nullopt,
                 std::optional<std::size_t> group_rows = std::nullopt);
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
  // The writer loop of complete().
  void write();
  // Writes the first `count` records, refusing records the database refuses. False when the
  // database was unavailable (the records stay).
  bool writeBatch(std::size_t count);
  // How many of the records held the next transaction writes. Caller holds mutex_.
  std::size_t nextWrite() const;
  void popFront(std::size_t count);
  // Counts the buffered records as lost and logs them in one line. Caller holds mutex_.
  void loseBuffer(const std::string& reason);
  // Counts `count` records as lost (`sample` one of them); returns the line to log, if any.
  // Caller holds mutex_.
  std::optional<RowTally::Line> lose(std::size_t count, const Tuple& sample,
                                     const std::string& reason);
  // Says once that the writes fall behind, or that they caught up; the line to log, if any.
  // Called for every record taken: the text is built only when a line is due. Caller holds mutex_.
  std::optional<std::string> behindLine(Clock::time_point now);
  // Whether the write under way may end as an outage about `now`. Caller holds mutex_.
  bool outageNear(Clock::time_point now) const;
  std::string nouns() const { return noun_ + "s"; }

  std::string noun_;
  std::size_t capacity_ = lumo::database::SharedDatabaseSettings::kDefaultRetryBufferRows;
  std::size_t batch_rows_ = 1;
  std::size_t group_rows_ = 1;
  std::chrono::seconds window_{0};
  std::chrono::milliseconds lock_timeout_{0};  // dbBusyTimeoutSeconds
  Metric& rows_buffered_;                      // nRowsBuffered, looked up once
  std::mutex mutex_;                           // guards everything down to writing_since_
  std::condition_variable has_rows_;
  std::condition_variable has_room_;
  std::condition_variable drained_;
  std::deque<Pending> buffer_;
  bool input_closed_ = false;
  bool writer_done_ = false;  // no record accepted from now on is written
  bool reachable_ = true;
  std::string last_error_;
  RowTally dropped_;
  RowTally lost_;
  bool behind_ = false;
  // When the write under way began its transaction; empty from its outcome on.
  std::optional<Clock::time_point> writing_since_;
};

}  // namespace FLQ::JNI
