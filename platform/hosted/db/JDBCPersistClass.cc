/*
 * Each record is routed by the data-access method. A query method runs at once on the delivery
 * thread and is retried until it succeeds or the shutdown grace ends. A batch method's rows go
 * into BatchSinkClass's buffer, whose writer later calls storeRows with a pooled session. The
 * final marker closes that buffer's input, and with persist false rows are only counted.
 */
#include "platform/hosted/db/JDBCPersistClass.h"

#include <soci/soci.h>

#include <optional>

namespace FLQ::JNI {
namespace {

// A query method's record is tried again while the database cannot take it, until the shutdown
// grace is over.
constexpr int kUntilShutdown = 0;

// The set-up parameter `name` when given (at least 1).
std::optional<std::size_t> positiveParameter(const Operator& op, const OpSetup& setup,
                                             const std::string& name) {
  const std::optional<int32> v = setup.get<int32>(name);
  if (!v) return std::nullopt;
  // Zero or a negative value fails construction naming the operator; an absent parameter returns
  // nullopt so the caller keeps its default.
  if (*v < 1) {
    throw FLQRuntimeOperatorException(name + " is " + std::to_string(*v) + ", not at least 1",
                                      op.getName());
  }
  return static_cast<std::size_t>(*v);
}

}  // namespace

JDBCPersistClass::JDBCPersistClass(Operator& op, const OpSetup& setup)
    : BatchSinkClass(op, setup, "row"), persist_(setup.get<bool>("persist").value_or(true)) {
  // For example, daoPoolSize 200 makes each transaction hold up to 200 rows in place of 5000.
  const std::size_t batch_rows = positiveParameter(op, setup, "daoPoolSize").value_or(kBatchRows);
  // A batch goes as soon as there is a row: no window holds it back.
  configure(batch_rows, std::chrono::seconds(0),
            positiveParameter(op, setup, "daoPoolMaxWaterMark"));
  // Every metric is set to 0 up front, so each reads 0 rather than unset until rows arrive.
  for (const char* m : {"nRowsWritten", "nRowsRefused", "nRecordsFailed", "nRowsNotPersisted"}) {
    metric(m).setValue(0);
  }
}

void JDBCPersistClass::processTuple(const Tuple& tuple, uint32) {
  if (!method().batched()) {
    if (!runQuery(&tuple, kUntilShutdown)) emitFailureRecord(tuple);
    return;
  }
  // accept takes ownership, so the borrowed tuple is cloned; processRaw reads a fresh tuple from
  // the buffer instead.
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
  // With persist false the row is counted and dropped before the buffer, so it is never written.
  if (!persist_) {
    metric("nRowsNotPersisted").incrementValue();
    return;
  }
  BatchSinkClass::accept(std::move(row));
}

void JDBCPersistClass::processPunctuation(Punctuation punct, uint32) {
  if (punct != Punctuation::FinalMarker) return;
  // Only the final marker matters; closing the input lets the writer finish the buffer and stop.
  closeInput();
}

void JDBCPersistClass::storeRows(lumo::database::ConnectionPool::Lease& session,
                                 std::span<const Tuple* const> rows) {
  // If write throws, the uncommitted soci transaction rolls back when destroyed, so storeOrNarrow
  // can split the rows and try them again.
  soci::transaction tx(*session);
  method().write(session.connection(), rows);
  tx.commit();
  // Rows are counted only after the commit, so rows rolled back are never counted as written.
  metric("nRowsWritten").incrementValue(static_cast<int64>(rows.size()));
  if (logStatus()) logInfo("wrote " + std::to_string(rows.size()) + " rows");
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCPersist", JDBCPersistClass);

}  // namespace FLQ::JNI
