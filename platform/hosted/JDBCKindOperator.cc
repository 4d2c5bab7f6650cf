/*
 * Builds the three database operator kinds from one constructor. The kind picks the class name and
 * decides whether the serialize setting exists. The connection settings go both into the parameter
 * table and, in the same order, into the hosted object's set-up. Three small subclasses fix the
 * kind so each can be registered under its own operator name.
 */
#include "platform/hosted/JDBCKindOperator.h"

#include "records/ConnectionURL.h"

namespace FLQ::JNI {
namespace {

using com::orvik::qrl::pendar::lumo::main::getConnectionURL;

// kPersist, and any value outside the enumerators, falls out of the switch to JDBCPersist.
// kExecutor, for example, yields class ...db.JDBCExecutor and kind ...util::JDBCExecutor.
const char* className(JDBCKind kind) {
  switch (kind) {
    case JDBCKind::kSource:
      return "JDBCSource";
    case JDBCKind::kExecutor:
      return "JDBCExecutor";
    case JDBCKind::kPersist:
      break;
  }
  return "JDBCPersist";
}

}  // namespace

JDBCKindOperator::JDBCKindOperator(OperatorContext& context, JDBCKind kind)
    : HostedOperator(context) {
  const auto dbHost = getRTC<rstring>("dbHost");
  const auto dbPort = getRTC<rstring>("dbPort");
  const auto dbName = getRTC<rstring>("dbName");
  const auto dbSchema = getRTC<rstring>("dbSchema");
  const auto dbUser = getRTC<rstring>("dbUser");
  const auto dbPassword = getRTC<rstring>("dbPassword");
  const auto dbPoolMaxSize = getRTC<int32>("dbPoolMaxSize", {.min = 1});
  const auto dbDaoClass = getRTC<rstring>("dbDaoClass");
  const auto dbDaoMethod = getRTC<rstring>("dbDaoMethod");
  // A source has no serialize setting. The short-circuit keeps it from being read, and serialize
  // stays false.
  const bool has_serialize = kind != JDBCKind::kSource;
  const bool serialize = has_serialize && getRTC<boolean>("serialize");

  const std::string name = className(kind);
  addClassParameters("com.orvik.qrl.pendar.lumo.db." + name, kDatabaseVmArgs,
                     kDatabaseClassLibraries);
  // Host, port, name and schema combine into one URL entry rather than four.
  parameters_.add("connectionURL", getConnectionURL(dbHost, dbPort, dbName, dbSchema));
  parameters_.add("userName", dbUser);
  // The trailing true marks the password for redaction in the table's text form; the set-up below
  // receives the plain value.
  parameters_.add("password", dbPassword, true);
  parameters_.add("db_pool_max_size", dbPoolMaxSize);
  parameters_.add("daoClassName", dbDaoClass);
  parameters_.add("daoMethodName", dbDaoMethod);
  if (has_serialize) parameters_.add("serialize", serialize);

  // fill runs before createHostedObject returns, so the locals captured by reference are still
  // alive when it uses them.
  createHostedObject("com.orvik.qrl.pendar.lumo.util::" + name, [&](OpSetupInvoker& si, JNIEnv* env,
                                                                    OpSetup& setup) {
    si.setParameter(env, setup, "className", "com.orvik.qrl.pendar.lumo.db." + name);
    for (const std::string& a : kDatabaseVmArgs) {
      si.setParameter(env, setup, "vmArg", a);
    }
    for (const std::string& l : kDatabaseClassLibraries) {
      si.setParameter(env, setup, "classLibrary", l);
    }
    si.setParameter(env, setup, "connectionURL",
                    getConnectionURL(dbHost, dbPort, dbName, dbSchema));
    si.setParameter(env, setup, "userName", dbUser);
    si.setParameter(env, setup, "password", dbPassword);
    si.setParameter(env, setup, "db_pool_max_size", dbPoolMaxSize);
    si.setParameter(env, setup, "daoClassName", dbDaoClass);
    si.setParameter(env, setup, "daoMethodName", dbDaoMethod);
    if (has_serialize) si.setParameter(env, setup, "serialize", serialize);
  });
}

namespace {
// Each wrapper fixes one kind, giving the three registrations below distinct types.
struct JDBCSourceOperator : JDBCKindOperator {
  explicit JDBCSourceOperator(OperatorContext& c) : JDBCKindOperator(c, JDBCKind::kSource) {}
};
struct JDBCExecutorOperator : JDBCKindOperator {
  explicit JDBCExecutorOperator(OperatorContext& c) : JDBCKindOperator(c, JDBCKind::kExecutor) {}
};
struct JDBCPersistOperator : JDBCKindOperator {
  explicit JDBCPersistOperator(OperatorContext& c) : JDBCKindOperator(c, JDBCKind::kPersist) {}
};
}  // namespace

FLQ_REGISTER_OPERATOR("com.orvik.qrl.pendar.lumo.util::JDBCSource", JDBCSourceOperator);
FLQ_REGISTER_OPERATOR("com.orvik.qrl.pendar.lumo.util::JDBCExecutor", JDBCExecutorOperator);
FLQ_REGISTER_OPERATOR("com.orvik.qrl.pendar.lumo.util::JDBCPersist", JDBCPersistOperator);

}  // namespace FLQ::JNI
