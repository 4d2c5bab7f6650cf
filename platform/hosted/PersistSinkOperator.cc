#include "platform/hosted/PersistSinkOperator.h"

#include "platform/runtime/Cast.h"
#include "records/ConnectionURL.h"

namespace FLQ::JNI {
namespace {
using com::orvik::qrl::pendar::lumo::main::getConnectionURL;
constexpr const char* kClassName = "com.orvik.qrl.pendar.lumo.db.JDBCPersist";
}  // namespace

PersistSinkOperator::PersistSinkOperator(OperatorContext& context, std::string input_type)
    : HostedOperator(context), input_type_(std::move(input_type)) {
  const auto dbHost = getRTC<rstring>("dbHost");
  const auto dbPort = getRTC<rstring>("dbPort");
  const auto dbName = getRTC<rstring>("dbName");
  const auto dbSchema = getRTC<rstring>("dbSchema");
  const auto dbUser = getRTC<rstring>("dbUser");
  const auto dbPassword = getRTC<rstring>("dbPassword");
  const auto dbDaoClass = getRTC<rstring>("dbDaoClass");
  const auto dbDaoMethod = getRTC<rstring>("dbDaoMethod");
  const auto dbLogStatus = getRTC<rstring>("dbLogStatus");
  const auto dbPoolMaxSize = getRTC<rstring>("dbPoolMaxSize");

  addClassParameters(kClassName, kDatabaseVmArgs, kDatabaseClassLibraries);
  parameters_.add("connectionURL", getConnectionURL(dbHost, dbPort, dbName, dbSchema));
  parameters_.add("userName", dbUser);
  parameters_.add("password", dbPassword, true);
  parameters_.add("daoClassName", dbDaoClass);
  parameters_.add("daoMethodName", dbDaoMethod);
  parameters_.add("logStatus", flq_cast<boolean>(dbLogStatus));
  parameters_.add("db_pool_max_size", flq_cast<int32>(dbPoolMaxSize));

  createHostedObject("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                     [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
                       si.setParameter(env, setup, "className", kClassName);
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
                       si.setParameter(env, setup, "daoClassName", dbDaoClass);
                       si.setParameter(env, setup, "daoMethodName", dbDaoMethod);
                       si.setParameter(env, setup, "logStatus", flq_cast<boolean>(dbLogStatus));
                       si.setParameter(env, setup, "db_pool_max_size",
                                       flq_cast<int32>(dbPoolMaxSize));
                     });
}

void PersistSinkOperator::process(const Tuple& tuple, uint32 port) {
  if (tuple.getTypeString() != input_type_) {
    throw FLQRuntimeOperatorException(
        "input port 0 takes " + input_type_ + ", not " + tuple.getTypeString(), getName());
  }
  HostedOperator::process(tuple, port);
}

}  // namespace FLQ::JNI
