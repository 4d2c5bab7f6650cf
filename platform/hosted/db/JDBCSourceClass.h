// Native com.orvik.qrl.pendar.lumo.db.JDBCSource: on its operator thread it runs its query method
// once, emits one record per result row on port 0 in result order, then one window marker (also
// for an empty result). While the database cannot be reached it retries until shutdown; a query
// the database refuses is logged and counted (nRecordsFailed) and emits no marker.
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
};

}  // namespace FLQ::JNI
