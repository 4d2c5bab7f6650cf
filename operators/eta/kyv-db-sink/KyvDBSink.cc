/*
 * Sets up the hosted KyvDBSink operator. The constructor reads the database settings, accepting
 * the older kyvDb* names, and builds the connection URL. It then fills a parameter table for
 * display and creates the hosted object with two callbacks that write the set-up. The set-up
 * repeats the table's values, keeps the password in clear, and ends with the six window values
 * that the native class reads back.
 */
#include "operators/eta/kyv-db-sink/KyvDBSink.h"

#include "operators/eta/kyv-db-sink/ConnectionNoSchemaURL.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/RoutingMessage.h"
#include "records/ConnectionURL.h"

using com::orvik::qrl::pendar::lumo::main::getConnectionNoSchemaURL;
using com::orvik::qrl::pendar::lumo::main::getConnectionURL;
using FLQ::int32;
using FLQ::rstring;
using FLQ::JNI::JNIEnv;
using FLQ::JNI::OpSetup;
using FLQ::JNI::OpSetupInvoker;

// Built once on first call and shared by the parameter table and the set-up, so both list the same
// nine paths in the same order.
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
  // The settings of every database operator, each also taken under its older name when only that
  // is given, so descriptions written before still start.
  const auto given = [this](const std::string& name, const std::string& older) {
    // Picks the older name only when it is given and the standard one is not. A setting missing
    // under both names is therefore looked up, and reported, under its standard name.
    return hasRTC(older) && !hasRTC(name) ? older : name;
  };
  const auto setting = [&](const std::string& name, const std::string& older) {
    return getRTC<rstring>(given(name, older));
  };
  // The host alone decides the form. A description with dbPort and kyvDbHost still counts as older
  // and gets a URL without a schema.
  const bool older_form = hasRTC("kyvDbHost") && !hasRTC("dbHost");
  const auto dbHost = setting("dbHost", "kyvDbHost");
  const auto dbPort = setting("dbPort", "kyvDbPort");
  const auto dbName = setting("dbName", "kyvDbName");
  const auto dbUser = setting("dbUser", "kyvDbUser");
  const auto dbPassword = setting("dbPassword", "kyvDbPassword");
  // This is read before the window values, so when both are bad the pool size is the one reported.
  const auto dbPoolMaxSize = getRTC<int32>(given("dbPoolMaxSize", "kyvDbPoolMaxSize"), {.min = 1});
  const auto kyvDbTraceLevel = getRTC<rstring>("kyvDbTraceLevel");
  // Both must be at least 1. The native class checks them again when it reads them from the
  // set-up.
  const auto kyvWindowValueA = getRTC<int32>("kyvWindowValueA", {.min = 1});
  const auto kyvWindowValueB = getRTC<int32>("kyvWindowValueB", {.min = 1});
  // The older form named no schema: its tables stay in the server's default one.
  const rstring connectionURL =
      older_form && !hasRTC("dbSchema")
          ? getConnectionNoSchemaURL(dbHost, dbPort, dbName)
          : getConnectionURL(dbHost, dbPort, dbName, getRTC<rstring>("dbSchema"));

  // This puts the class name, three vmArg entries and nine classLibrary entries at the head of the
  // table, before the connection entries.
  addClassParameters(kClassName, FLQ::JNI::kDatabaseVmArgs, classLibraries());
  parameters_.add("connectionURL", connectionURL);
  parameters_.add("userName", dbUser);
  // The third argument redacts the password in the table's text, while the set-up below still
  // receives it in clear.
  parameters_.add("password", dbPassword, true);
  parameters_.add("db_pool_max_size", dbPoolMaxSize);
  parameters_.add("trace_level", kyvDbTraceLevel);

  // The first callback writes the same entries as the table. The second writes only the window,
  // which must come last in the set-up; an "[inputPortLogic].0" entry appears between the two
  // callbacks' entries.
  createHostedObject(
      kKind,
      [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
        si.setParameter(env, setup, "className", std::string(kClassName));
        for (const std::string& a : FLQ::JNI::kDatabaseVmArgs) {
          si.setParameter(env, setup, "vmArg", a);
        }
        for (const std::string& l : classLibraries())
          si.setParameter(env, setup, "classLibrary", l);
        si.setParameter(env, setup, "connectionURL", connectionURL);
        si.setParameter(env, setup, "userName", dbUser);
        si.setParameter(env, setup, "password", dbPassword);
        si.setParameter(env, setup, "db_pool_max_size", dbPoolMaxSize);
        si.setParameter(env, setup, "trace_level", kyvDbTraceLevel);
      },
      [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
        // The native class reads A at index 3 and B at index 5 and requires exactly six values, so
        // reordering or adding one breaks its construction.
        for (const int32 v :
             {int32{2}, int32{0}, int32{1}, kyvWindowValueA, int32{2}, kyvWindowValueB}) {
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
