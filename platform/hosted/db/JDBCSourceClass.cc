#include "platform/hosted/db/JDBCSourceClass.h"

namespace FLQ::JNI {

JDBCSourceClass::JDBCSourceClass(Operator& op, const OpSetup& setup) : DatabaseClass(op, setup) {
  if (method().batched()) {
    throw FLQRuntimeOperatorException("data-access method is a batch write, not a query",
                                      op.getName());
  }
}

void JDBCSourceClass::complete() {
  if (runQuery(nullptr, 0)) op().submit(Punctuation::WindowMarker, 0);
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.db.JDBCSource", JDBCSourceClass);

}  // namespace FLQ::JNI
