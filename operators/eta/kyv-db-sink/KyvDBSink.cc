#include "operators/eta/kyv-db-sink/KyvDBSink.h"

#include "operators/eta/kyv-db-sink/ConnectionNoSchemaURL.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/RoutingMessage.h"
#include "platform/runtime/Cast.h"

using com::orvik::qrl::pendar::lumo::main::getConnectionNoSchemaURL;
using FLQ::int32;
using FLQ::rstring;
using FLQ::JNI::JNIEnv;
using FLQ::JNI::OpSetup;
using FLQ::JNI::OpSetupInvoker;

const std::vector<std::string>& KyvDBSink::classLibraries() {
  static const std::vector<std::string> libraries = {
      "../../../../lumo_util/impl/lib/lumo_util.jar",
      "../../../../lumo_util/impl/lib/torrix.database.jar",
      "../../../../lumo_util/impl/lib/zenbase-jdbc.jar",
      "../../../../lumo_util/impl/lib/kyv.jar",
      "../../../../lumo_util/impl/lib/appserver-client-bootstrap.jar",
      "../../../../lumo_util/impl/lib/appserver-webservices-thinclient.jar",
      "../../../../lumo_util/impl/lib/appserver-runtime.jar",
      "../../../../lumo_util/impl/lib/icu4j-51_1.jar",
      "../../../../lumo_util/impl/lib/appserver-json.jar"};
  return libraries;
}

KyvDBSink::KyvDBSink(FLQ::OperatorContext& context) : HostedOperator(context) {
  const auto kyvDbHost = getRTC<rstring>("kyvDbHost");
  const auto kyvDbPort = getRTC<rstring>("kyvDbPort");
  const auto kyvDbName = getRTC<rstring>("kyvDbName");
  const auto kyvDbUser = getRTC<rstring>("kyvDbUser");
  const auto kyvDbPassword = getRTC<rstring>("kyvDbPassword");
  const auto kyvDbPoolMaxSize = getRTC<rstring>("kyvDbPoolMaxSize");
  const auto kyvDbTraceLevel = getRTC<rstring>("kyvDbTraceLevel");
  const auto kyvWindowValueA = getRTC<rstring>("kyvWindowValueA");
  const auto kyvWindowValueB = getRTC<rstring>("kyvWindowValueB");

  addClassParameters(kClassName, FLQ::JNI::kDatabaseVmArgs, classLibraries());
  parameters_.add("connectionURL", getConnectionNoSchemaURL(kyvDbHost, kyvDbPort, kyvDbName));
  parameters_.add("userName", kyvDbUser);
  parameters_.add("password", kyvDbPassword, true);
  parameters_.add("db_pool_max_size", FLQ::flq_cast<int32>(kyvDbPoolMaxSize));
  parameters_.add("trace_level", kyvDbTraceLevel);

  createHostedObject(
      kKind,
      [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
        si.setParameter(env, setup, "className", std::string(kClassName));
        for (const std::string& a : FLQ::JNI::kDatabaseVmArgs) {
          si.setParameter(env, setup, "vmArg", a);
        }
        for (const std::string& l : classLibraries())
          si.setParameter(env, setup, "classLibrary", l);
        si.setParameter(env, setup, "connectionURL",
                        getConnectionNoSchemaURL(kyvDbHost, kyvDbPort, kyvDbName));
        si.setParameter(env, setup, "userName", kyvDbUser);
        si.setParameter(env, setup, "password", kyvDbPassword);
        si.setParameter(env, setup, "db_pool_max_size", FLQ::flq_cast<int32>(kyvDbPoolMaxSize));
        si.setParameter(env, setup, "trace_level", kyvDbTraceLevel);
      },
      [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
        for (const int32 v : {int32{2}, int32{0}, int32{1}, FLQ::flq_cast<int32>(kyvWindowValueA),
                              int32{2}, FLQ::flq_cast<int32>(kyvWindowValueB)}) {
          si.setParameter(env, setup, "[window].0", v);
        }
      });
}

FLQ_REGISTER_OPERATOR("KyvDBSink", KyvDBSink);
// The element holds the types it receives and sends, registered under their type strings.
[[maybe_unused]] static const com::orvik::qrl::pendar::lumo::main::DenormalizedForecast
    kDenormalizedForecastType;
[[maybe_unused]] static const com::orvik::qrl::pendar::lumo::main::RoutingMessage
    kRoutingMessageType;
