// Native com.orvik.qrl.pendar.lumo.db.JDBCExecutor: for each input record it runs its query
// method with that record, streaming (DaoMethod::stream: results go out on the ports the method
// names as they are read), then one window marker on port 0 that ends the answer to that record.
// A database that cannot be reached, or fails for a transient reason (a full disk, a lock held
// too long; lumo::database::isTransientError), is retried a few times, or, with the operator's
// optional setting `dbWaitSeconds` (> 0), for that many seconds of the runtime clock, but only
// while no result went out; a record that still fails is logged with its reason and counted
// (nRecordsFailed), the method's failure record (DaoMethod::failureRecord), if it names one, goes
// out, and its window marker still follows. A setting that is no number, or below 0, fails
// construction naming the operator. With `serialize` true the records are handled one at a time;
// otherwise concurrently, up to the pool bound. Shutdown as DatabaseClass says: records go on being
// answered for the grace (`dbShutdownGraceSeconds`), a query waiting at its end is cut, and the
// records given up for it are counted in one line and as lost (or as work the next start does
// again, DatabaseClass.h); the operator's thread keeps the
// grace until its input is final, so the stop's progress lines name it while it is at work.
#pragma once

#include <mutex>

#include "platform/hosted/db/DatabaseClass.h"

namespace FLQ::JNI {

class JDBCExecutorClass final : public DatabaseClass {
 public:
  JDBCExecutorClass(Operator& op, const OpSetup& setup);
  void processTuple(const Tuple& tuple, uint32 port) override;
  void processRaw(const NativeByteBuffer& buffer, uint32 port) override;
  void processPunctuation(Punctuation punct, uint32 port) override;
  void complete() override { keepGraceUntilInputFinal(); }

 private:
  bool serialize_;
  float64 wait_s_;  // 0: a few tries
  std::mutex serial_mutex_;
};

}  // namespace FLQ::JNI
