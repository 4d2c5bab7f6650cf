/*
 * Builds a hosted JDBCPersist operator from runtime settings and checks the record type of each
 * input. The private constructor reads the settings and turns them into one ordered list of class
 * parameters. It records that list in the parameter table, with the password marked secret. It
 * then replays the list into the hosted object's set-up, after the className, vmArg and
 * classLibrary values. The pooled form adds the pool sizes and the persist flag. process() refuses
 * records of another type before handing them to HostedOperator.
 */
#include "platform/hosted/PersistSinkOperator.h"

#include <cassert>
#include <type_traits>
#include <variant>
#include <vector>

#include "records/ConnectionURL.h"

namespace FLQ::JNI {
namespace {
using com::orvik::qrl::pendar::lumo::main::getConnectionURL;
constexpr const char* kClassName = "com.orvik.qrl.pendar.lumo.db.JDBCPersist";

// The set-up takes texts, booleans and int32 values, the only types in these parameter lists.
template <class T>
void setValue(OpSetupInvoker& si, JNIEnv* env, OpSetup& setup, const std::string& name,
              const T& value) {
  // Decided at compile time for each alternative that std::visit instantiates, so an alternative
  // other than these three still compiles but lands in the assert branch.
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, bool> ||
                std::is_same_v<T, int32>) {
    si.setParameter(env, setup, name, value);
  } else {
    assert(false && "parameter type the set-up does not take");
  }
}
}  // namespace

PersistSinkOperator::PersistSinkOperator(OperatorContext& context, std::string input_type)
    : PersistSinkOperator(context, std::move(input_type), false) {}

PersistSinkOperator::PersistSinkOperator(OperatorContext& context, std::string input_type,
                                         WithPoolAndPersist)
    : PersistSinkOperator(context, std::move(input_type), true) {}

PersistSinkOperator::PersistSinkOperator(OperatorContext& context, std::string input_type,
                                         bool pool_and_persist)
    : HostedOperator(context), input_type_(std::move(input_type)) {
  const auto dbHost = getRTC<rstring>("dbHost");
  const auto dbPort = getRTC<rstring>("dbPort");
  const auto dbName = getRTC<rstring>("dbName");
  const auto dbSchema = getRTC<rstring>("dbSchema");
  const auto dbUser = getRTC<rstring>("dbUser");
  const auto dbPassword = getRTC<rstring>("dbPassword");
  const auto dbDaoClass = getRTC<rstring>("dbDaoClass");
  const auto dbDaoMethod = getRTC<rstring>("dbDaoMethod");
  // Read only in the pooled form; the plain form leaves 0, which never reaches the list because
  // these entries are pushed only when pool_and_persist is set.
  const auto dbDaoPoolSize = pool_and_persist ? getRTC<int32>("dbDaoPoolSize", {.min = 1}) : 0;
  const auto dbDaoPoolMaxWaterMark =
      pool_and_persist ? getRTC<int32>("dbDaoPoolMaxWaterMark", {.min = 1}) : 0;
  const auto dbLogStatus = getRTC<boolean>("dbLogStatus");
  const auto dbPoolMaxSize = getRTC<int32>("dbPoolMaxSize", {.min = 1});
  const auto dbPersist = pool_and_persist && getRTC<boolean>("dbPersist");

  // The class's own parameters, in order; the table and the set-up get the same values.
  struct Entry {
    std::string name;
    ParameterValue value;
    bool secret = false;
  };
  // Built by a lambda so the table below and the set-up callback each get the same list in the
  // same order; it captures this constructor's locals by reference.
  const auto entries = [&] {
    std::vector<Entry> e = {{"connectionURL", getConnectionURL(dbHost, dbPort, dbName, dbSchema)},
                            {"userName", std::string(dbUser)},
                            {"password", std::string(dbPassword), true},
                            {"daoClassName", std::string(dbDaoClass)},
                            {"daoMethodName", std::string(dbDaoMethod)}};
    // Pooled order runs daoMethodName, daoPoolSize, daoPoolMaxWaterMark, logStatus,
    // db_pool_max_size, persist; the plain order has no pool entries and ends at db_pool_max_size.
    if (pool_and_persist) {
      e.push_back({"daoPoolSize", dbDaoPoolSize});
      e.push_back({"daoPoolMaxWaterMark", dbDaoPoolMaxWaterMark});
    }
    e.push_back({"logStatus", dbLogStatus});
    e.push_back({"db_pool_max_size", dbPoolMaxSize});
    if (pool_and_persist) e.push_back({"persist", dbPersist});
    return e;
  };

  addClassParameters(kClassName, kDatabaseVmArgs, kDatabaseClassLibraries);
  // The secret flag passed here is what makes the table's text form show the password as the
  // redacted marker.
  for (const Entry& e : entries()) parameters_.add(e.name, e.value, e.secret);

  createHostedObject("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                     [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
                       si.setParameter(env, setup, "className", kClassName);
                       for (const std::string& a : kDatabaseVmArgs) {
                         si.setParameter(env, setup, "vmArg", a);
                       }
                       for (const std::string& l : kDatabaseClassLibraries) {
                         si.setParameter(env, setup, "classLibrary", l);
                       }
                       // std::visit calls the setValue instantiation for the value's actual type,
                       // which picks the matching setParameter overload.
                       for (const Entry& e : entries()) {
                         std::visit([&](const auto& v) { setValue(si, env, setup, e.name, v); },
                                    e.value);
                       }
                     });
}

void PersistSinkOperator::process(const Tuple& tuple, uint32 port) {
  // An exact type-string comparison; on a mismatch the throw keeps the record from reaching the
  // hosted object.
  if (tuple.getTypeString() != input_type_) {
    throw FLQRuntimeOperatorException(
        "input port 0 takes " + input_type_ + ", not " + tuple.getTypeString(), getName());
  }
  HostedOperator::process(tuple, port);
}

}  // namespace FLQ::JNI
