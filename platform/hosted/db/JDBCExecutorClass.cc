/*
 * Answers each input record with one streamed run of the query method, then a window marker on
 * port 0, whether the run succeeded or not. A failed record first gets the method's failure
 * record. With `serialize` set, a mutex lets one record at a time into the query. The final marker
 * lets the operator thread stop keeping the grace.
 */
#include "platform/hosted/db/JDBCExecutorClass.h"

namespace FLQ::JNI {
namespace {
// This is the number of tries per record when dbWaitSeconds is 0; with a wait set, runQuery bounds
// the retries by time instead.
constexpr int kAttempts = 5;
}

JDBCExecutorClass::JDBCExecutorClass(Operator& op, const OpSetup& setup)
    : DatabaseClass(op, setup),
      serialize_(setup.get<bool>("serialize").value_or(false)),
      wait_s_(op.getContext().optionalRTC<float64>("dbWaitSeconds", 0, {.min = 0})) {
  if (method().batched()) {
    throw FLQRuntimeOperatorException("data-access method is a batch write, not a query",
                                      op.getName());
  }
}

void JDBCExecutorClass::processTuple(const Tuple& tuple, uint32) {
  std::unique_lock lock(serial_mutex_, std::defer_lock);
  // The lock is deferred and taken only with serialize set; otherwise records on different threads
  // query concurrently.
  if (serialize_) lock.lock();
  if (!runQuery(&tuple, kAttempts, true, wait_s_)) emitFailureRecord(tuple);
  op().submit(Punctuation::WindowMarker, 0);
}

void JDBCExecutorClass::processPunctuation(Punctuation punct, uint32) {
  if (punct == Punctuation::FinalMarker) inputFinal();
}

void JDBCExecutorClass::processRaw(const NativeByteBuffer& buffer, uint32 port) {
  processTuple(*buffer.read(), port);
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCExecutor", JDBCExecutorClass);

}  // namespace FLQ::JNI
