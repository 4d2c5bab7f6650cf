// Native com.orvik.qrl.pendar.lumo.db.JDBCPersist.
//
// With a batch method (a table insert): records are accepted into a bounded retry buffer on the
// delivery threads and written by the operator thread in transactions of up to kBatchRows rows
// (the buffer and its writer are BatchSinkClass's).
//  - Database unavailable (unreachable, or a transient failure: busy, locked, deadlock,
//    serialisation failure, time-out; see lumo::database::isTransientError): the rows stay in the
//    buffer and are retried (backoff up to 2 s), so a server restart or a long-held lock loses no
//    accepted row. A commit whose outcome is unknown is retried too, so such a batch may be stored
//    twice, never lost.
//  - A batch refused on a live connection is narrowed by halves to the rows at fault
//    (DatabaseClass::storeOrNarrow); a row refused on its own (constraint, type) is counted in
//    nRowsRefused and logged as RowTally says (the first with its values and the reason, then
//    totals).
//  - Buffer full: while the database answers, a delivery waits for room (back-pressure); while it
//    does not, the row is not accepted: counted in nRowsDropped and logged as RowTally says.
//  - Shutdown: the writer goes on until the input is final and the buffer written. From the
//    shutdown request it has `dbShutdownGraceSeconds` (default 30) for that, a lock wait or a
//    statement under way included: the rows left at its end are counted in nRowsLost, as are
//    rows that arrive after the writer stopped, logged and reported as BatchSinkClass says.
// Metrics: nRowsWritten, nRowsRefused, nRowsDropped, nRowsLost, nRowsBuffered (current).
// The bound is the operator's optional setting `dbRetryBufferRows` (default 100000).
// Three optional set-up parameters (the forecast sink's) override these rules:
//  - `daoPoolSize` (int32 >= 1): rows per transaction, in place of kBatchRows;
//  - `daoPoolMaxWaterMark` (int32 >= 1): the retry-buffer bound, in place of dbRetryBufferRows;
//  - `persist` (boolean, default true): false stores nothing; every row is taken, counted in
//    nRowsNotPersisted and forgotten (the database is still reached at start-up).
// A pool size or water mark below 1 fails construction, naming the operator.
// With a query method (a record that yields an output record), each record is handled at once
// like JDBCExecutor, without the window marker, but a record the database cannot take just now
// (unavailable, or a transient error such as a full disk) is retried, its delivery held, until the
// database takes it or the shutdown grace is over: a day's shape assignments outlast a full disk.
// One that fails is logged, counted (nRecordsFailed) and answered by the method's failure record,
// if it names one, so one output stands for every input; one given up at the grace's end is
// counted in one line and as lost, or as work the next start does again (DatabaseClass).
#pragma once

#include <memory>

#include "platform/hosted/db/BatchSinkClass.h"

namespace FLQ::JNI {

class JDBCPersistClass final : public BatchSinkClass {
 public:
  static constexpr std::size_t kBatchRows = 5000;

  JDBCPersistClass(Operator& op, const OpSetup& setup);
  void processTuple(const Tuple& tuple, uint32 port) override;
  void processRaw(const NativeByteBuffer& buffer, uint32 port) override;
  void processPunctuation(Punctuation punct, uint32 port) override;

 private:
  void accept(std::unique_ptr<Tuple> row);
  void storeRows(lumo::database::ConnectionPool::Lease& session,
                 std::span<const Tuple* const> rows) override;

  bool persist_;
};

}  // namespace FLQ::JNI
