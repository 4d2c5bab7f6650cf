// What the three native database classes (JDBCSource, JDBCExecutor, JDBCPersist) share: their
// set-up parameters read and checked, the data-access method looked up, the connection pool, and
// database failures reported without the password.
//
// Besides the set-up, the data source reads the shared database settings of the operator
// (SharedDatabaseSettings, docs/database.md): `dbBackend` ("sqlite" default, "postgresql"),
// `dbPasswordEnv` and `dbPasswordFile` (where the password comes from when not given inline),
// `dbBusyTimeoutSeconds` (how long a statement waits for another session's lock, default 10:
// SQLite's busy timeout, PostgreSQL's lock_timeout), `dbShutdownGraceSeconds` (how long the
// operator goes on working after the shutdown request, default 30; see GraceKeeper) and
// `dbRetryBufferRows` (used by the batch sinks); SQLite files lie in the processing element's data
// directory. At start another session's lock is waited out (LockWaitAtStart). A setting of the
// wrong form or out of its range is refused through OperatorContext::refuseRTC; construction
// fails with FLQRuntimeOperatorException naming the operator for an unknown data-access method,
// a pool bound below 1, a URL or data-source setting that cannot be used, or a database that
// cannot be reached or migrated.
//
// Shutdown, for every query the class runs (runQuery): queries go on for the grace from the
// request, a transient failure retried with pauses until its end; a wait for a lock under way then
// is cut and its statement interrupted (SQLite) or cancelled (PostgreSQL), and no query starts
// after it. A record
// given up for that is counted in nRecordsFailed, said as RowTally says ("1 record not processed,
// the first (...)", then totals) and reported to the application as lost
// (ProcessingElement::reportLoss, under the method's table or else the operator's name), or, for
// a method whose work the next start does again (DaoMethod::redoneAtNextStart), as that work cut
// by the stop (ProcessingElement::reportRedone, under the operator's name).
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoMethod.h"
#include "platform/database/GraceKeeper.h"
#include "platform/database/SharedDatabaseSettings.h"
#include "platform/hosted/HostedObject.h"
#include "platform/hosted/db/RowTally.h"

namespace FLQ::JNI {

class DatabaseClass : public HostedObject {
 public:
  DatabaseClass(Operator& op, const OpSetup& setup);
  // For a class whose data-access method is its own rather than named by its set-up.
  DatabaseClass(Operator& op, const OpSetup& setup, const lumo::database::DaoMethod& method);

  // Opens the first session: the schema is created or migrated here, at start-up, waiting out
  // another session's lock (LockWaitAtStart).
  void construct() override;
  // Logs the total of the records not processed at the stop, if not said yet.
  void shutdown() override;

 protected:
  Operator& op() const { return op_; }
  const lumo::database::DaoMethod& method() const { return *method_; }
  lumo::database::ConnectionPool& pool() { return *pool_; }
  lumo::database::GraceKeeper& graceKeeper() { return *keeper_; }
  // Runs `work` on the calling thread with the grace kept on a thread of its own meanwhile.
  void runWithGrace(const std::function<void()>& work);
  // Keeps the grace on the calling thread (the operator's) until inputFinal() or the grace is over
  // with no query under way: for a class whose queries run on the delivery threads.
  void keepGraceUntilInputFinal() { keeper_->keep(input_final_.get_token()); }
  void inputFinal() { input_final_.request_stop(); }
  bool logStatus() const { return log_status_; }
  // "operator: what: database error", scrubbed of the password and cut at 400 characters, to the
  // log at error level.
  void logError(const std::string& what, const std::string& error) const;
  void logInfo(const std::string& text) const;
  Metric& metric(const std::string& name) const {
    return op_.getContext().getMetrics().getCustomMetricByName(name);
  }
  // Why one run of the query method failed: the database's text (not yet scrubbed), and whether
  // the database could not do the work just now (no session could be had, the session no longer
  // answers, or a transient error such as a full disk) rather than refused the query.
  struct QueryFailure {
    std::string error;
    bool transient = false;
  };
  // Runs the query method once for `input` (nullptr for none) on a pooled session, emitting
  // through `emit`, with the method's stream() when `streamed`. Nothing when it completed; a lost
  // session is discarded from the pool. Throws DatabaseFileLost when the SQLite file is gone.
  std::optional<QueryFailure> tryQuery(const Tuple* input, const lumo::database::Emit& emit,
                                       bool streamed);
  // Emits on the operator's ports and counts each record in `emitted`, which must outlive it.
  lumo::database::Emit countingEmit(uint64& emitted) const;
  // Runs the query method for `input` (nullptr for none), retrying while the failure is transient,
  // up to `attempts` times (0: without end), or, when `wait_s` > 0, for as long as `wait_s`
  // seconds of the runtime clock, but never once a record went out, and never past the shutdown
  // grace; emits on the operator's ports, with the method's stream() when `streamed`. The wait is
  // logged when it starts and when the database answers again. Returns false when it gave up
  // (logged and counted in nRecordsFailed; at the grace's end counted as the class says above).
  bool runQuery(const Tuple* input, int attempts, bool streamed = false, float64 wait_s = 0);
  // Emits the method's failure record for `input`, if it names one.
  void emitFailureRecord(const Tuple& input);
  const lumo::database::SharedDatabaseSettings& settings() const { return settings_; }
  // Writes `rows` with `store` (one committed transaction per call) on a pooled session. A refusal
  // on a live connection is narrowed to the rows at fault by halves, the rest stored in as few
  // transactions as that takes (about 1.5 log2 of the rows for one row refused, about one per row
  // when all are refused); a row refused alone is counted in nRowsRefused and said as RowTally
  // says (the first with its values and the reason, then a total at most once a minute).
  // `settled(n)` follows every n rows stored or refused, in the order of `rows`, so that they are
  // not written again. A lost connection or a transient error leaves the rest for a retry: the
  // database's text (scrubbed) is returned. A SQLite file that is gone throws DatabaseFileLost: no
  // retry can write into it. One thread at a time.
  using StoreRows =
      std::function<void(lumo::database::ConnectionPool::Lease&, std::span<const Tuple* const>)>;
  std::optional<std::string> storeOrNarrow(std::span<const Tuple* const> rows,
                                           const StoreRows& store,
                                           const std::function<void(std::size_t)>& settled);
  // Logs the total of the refusals not yet said (at the end of the writer).
  void closeRefusals() { logError(refused_.close()); }
  // Logs `line`, if any, at error level as logError does.
  void logError(const std::optional<RowTally::Line>& line) const {
    if (line) logError(line->what, line->reason);
  }

 private:
  Operator& op_;
  lumo::database::SharedDatabaseSettings settings_;
  const lumo::database::DaoMethod* method_ = nullptr;
  std::unique_ptr<lumo::database::ConnectionPool> pool_;
  bool log_status_ = false;
  // Gives `input` up at the grace's end, `error` the last failure ("" for none).
  void notProcessedAtStop(const Tuple* input, const std::string& error);

  std::unique_ptr<lumo::database::GraceKeeper> keeper_;
  std::stop_source input_final_;
  RowTally refused_{"row", "refused"};  // storeOrNarrow's thread
  std::mutex not_processed_mutex_;      // guards not_processed_
  RowTally not_processed_{"record", "not processed"};
};

}  // namespace FLQ::JNI
