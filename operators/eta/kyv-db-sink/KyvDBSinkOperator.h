// Native com.orvik.qrl.pendar.lumo.windowing.KyvDBSinkOperator: stores each DenormalizedForecast
// in the operations-center database and, once stored, submits one RoutingMessage for it.
//
// Set-up: connectionURL (getConnectionNoSchemaURL), userName, password, db_pool_max_size,
// trace_level, and the six "[window].0" values of its input, 2, 0, 1, A, 2, B: a tumbling window
// (2), not partitioned (0), closed by a count (1) of A records or by a time (2) of B seconds,
// whichever comes first. A batch thus holds at most A records and closes at the latest B seconds
// after its first record arrived, and at the input's final marker. A or B below 1 fails
// construction naming the operator. Window markers on the input close nothing.
// Besides the set-up it reads the operator's optional settings of every database operator
// (docs/database.md): dbBackend, dbPasswordEnv, dbPasswordFile, dbBusyTimeoutSeconds,
// dbRetryBufferRows, dbShutdownGraceSeconds. Construction refuses, naming the operator, a URL the
// database layer cannot parse and, on PostgreSQL, an empty host or database or a port that is
// not a number from 1 to 65535.
//
// Rows: kyv_forecast (one per record), kyv_forecast_stop (one per element of eta), and
// kyv_routing_message (the message text, referring to its kyv_forecast row), all of one batch in
// one transaction; a writer that fell behind writes the full batches it holds, up to
// kGroupRecords records, in one transaction. The text (RoutingMessageXml.h) is built as a record
// is accepted, on the thread that delivers it; the message is submitted on output 0 only after
// that transaction committed, so every message stands for a stored row; a batch retried after a
// commit of unknown outcome may be stored, and its messages sent, twice.
// Retry rules of the batch sinks (BatchSinkClass.h), as JDBCPersist's: records wait in a bounded
// buffer; while the database is unavailable the batch is retried with backoff; a batch refused on
// a live connection is narrowed by halves (each half its own transaction, written in order, its
// messages submitted after its commit), and a record refused alone is counted
// (nRowsRefused) and gets no message; overflow while the database is down is counted
// (nRowsDropped); at shutdown, what is still unwritten at the grace's end is counted (nRowsLost);
// each logged as RowTally says, a line for the first and totals.
// The final marker: processPunctuation returns once every record taken before it is written and
// its message submitted (or given up), so the operator's final marker follows the last message;
// with nothing taken it returns at once (an unwired input is closed before the writer starts).
// trace_level "debug" or "trace" logs each batch written. Metrics: nRowsWritten,
// nMessagesSubmitted, nRowsRefused, nRowsDropped, nRowsLost, nRowsBuffered (current).
#pragma once

#include "platform/database/InsertMethod.h"
#include "platform/database/ParentChildInsertMethod.h"
#include "platform/hosted/db/BatchSinkClass.h"

class KyvDBSinkOperator final : public FLQ::JNI::BatchSinkClass {
 public:
  // At most this many records in one transaction when full batches wait (see above).
  static constexpr std::size_t kGroupRecords = 5000;

  KyvDBSinkOperator(FLQ::Operator& op, const FLQ::JNI::OpSetup& setup);
  void processTuple(const FLQ::Tuple& tuple, FLQ::uint32 port) override;
  void processRaw(const FLQ::JNI::NativeByteBuffer& buffer, FLQ::uint32 port) override;
  void processPunctuation(FLQ::Punctuation punct, FLQ::uint32 port) override;

  // The data-access method of kyv_forecast and kyv_forecast_stop.
  static const lumo::database::ParentChildInsertMethod& forecastMethod();

 private:
  void accept(std::unique_ptr<FLQ::Tuple> record);
  // Writes `rows` with their messages in one transaction on `lease`; submits after the commit.
  void storeRows(lumo::database::ConnectionPool::Lease& lease,
                 std::span<const FLQ::Tuple* const> rows) override;

  bool trace_;
  lumo::database::InsertMethod message_method_;
};
