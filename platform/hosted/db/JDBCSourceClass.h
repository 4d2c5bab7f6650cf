// Native com.orvik.qrl.pendar.lumo.db.JDBCSource: on its operator thread it runs its query method
// once, streaming (DaoMethod::stream): each result row goes out on port 0 as it is read, in result
// order, so a large load is never held whole; then one window marker (also for an empty result).
//
// Failures:
//  - the database cannot be reached (the connection is lost, or a transient error such as a full
//    disk or a lock held too long; see lumo::database::isTransientError) before the first row went out:
//    the query is run again, with a growing pause up to 2 s, until it succeeds or shutdown is
//    requested (then no marker); the wait is logged at error level at the first failure and then
//    once a minute; a query under way at the shutdown grace's end (`dbShutdownGraceSeconds`) is
//    cut there (DatabaseClass), and the load ends without a marker;
//  - the database refuses the query (the session still answers), or the connection is lost after
//    rows went out: a load that cannot be completed is a start-up error. It throws
//    FLQRuntimeOperatorException with the operator's name and the database's reason (scrubbed of
//    the password) out of the operator thread, which stops the application: a consumer that waits
//    for the load's marker must not start on part of the data, nor wait for ever.
#pragma once

#include "platform/hosted/db/DatabaseClass.h"

namespace FLQ::JNI {

class JDBCSourceClass final : public DatabaseClass {
 public:
  JDBCSourceClass(Operator& op, const OpSetup& setup);
  void processTuple(const Tuple&, uint32) override {}
  void processRaw(const NativeByteBuffer&, uint32) override {}
  void processPunctuation(Punctuation, uint32) override {}
  void complete() override;

 private:
  void load();
};

}  // namespace FLQ::JNI
