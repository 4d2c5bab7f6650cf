// The hosted database operator kinds JDBCSource, JDBCExecutor and JDBCPersist, registered as
// "com.orvik.qrl.pendar.lumo.util::JDBCSource" (and ...::JDBCExecutor, ...::JDBCPersist).
//
// Settings (runtime constants): dbHost, dbPort, dbName, dbSchema, dbUser, dbPassword,
// dbPoolMaxSize (text of an int32, at least 1), dbDaoClass, dbDaoMethod, and for JDBCExecutor and
// JDBCPersist serialize (boolean); the shared database settings (SharedDatabaseSettings) through
// the native class. Parameter table, in order: className, vmArg x3, classLibrary x4,
// connectionURL, userName, password (redacted in the text form), db_pool_max_size, daoClassName,
// daoMethodName[, serialize]. The set-up gets "[kind]", the same entries, and
// "[inputPortLogic].0" for the kinds with an input port. Ports: JDBCSource none in, one out;
// the others one in and the outputs the instance declares.
#pragma once

#include "platform/hosted/HostedOperator.h"

namespace FLQ::JNI {

enum class JDBCKind { kSource, kExecutor, kPersist };

class JDBCKindOperator : public HostedOperator {
 public:
  JDBCKindOperator(OperatorContext& context, JDBCKind kind);
};

}  // namespace FLQ::JNI
