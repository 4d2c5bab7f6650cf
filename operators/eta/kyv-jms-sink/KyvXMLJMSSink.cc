/*
 * Builds the hosted sink that sends each routing message over JMS. The constructor reads three
 * runtime settings and records the class name, two class libraries and those settings in the
 * parameter table; then it gives the hosted object the same entries. The table's class path is
 * always built under the default installation directory, but the set-up's comes from
 * installDirectory(). The two therefore differ whenever TORRIX_INSTALL is set.
 */
#include "operators/eta/kyv-jms-sink/KyvXMLJMSSink.h"

#include <cstdlib>

#include "operators/eta/records/RoutingMessage.h"
#include "platform/hosted/JVMControl.h"

using FLQ::rstring;
using FLQ::JNI::JNIEnv;
using FLQ::JNI::OpSetup;
using FLQ::JNI::OpSetupInvoker;

std::vector<std::string> KyvXMLJMSSink::classLibraries(const std::string& install) {
  // The prefix is joined with no separator: "/srv/torrix/" yields a doubled slash, and an empty
  // prefix yields paths starting at "/toolkits".
  return {
      install + "/toolkits/com.orvik.torrixx.messaging/impl/java/bin",
      install + "/toolkits/com.orvik.torrixx.messaging/impl/lib/com.orvik.torrixx.messaging.jar"};
}

std::string KyvXMLJMSSink::installDirectory() {
  const char* install = std::getenv("TORRIX_INSTALL");
  // Only a null pointer falls back to the default; a variable set to the empty string returns "".
  return install != nullptr ? install : FLQ::JNI::JVMControl::kDefaultInstallDirectory;
}

KyvXMLJMSSink::KyvXMLJMSSink(FLQ::OperatorContext& context) : HostedOperator(context) {
  const auto jmsConnectionDocument = getRTC<rstring>("jmsConnectionDocument");
  const auto jmsConnection = getRTC<rstring>("jmsConnection");
  const auto jmsAccess = getRTC<rstring>("jmsAccess");

  // The empty list means the virtual machine gets no options from this operator.
  addClassParameters(kClassName, {},
                     classLibraries(FLQ::JNI::JVMControl::kDefaultInstallDirectory));
  parameters_.add("connectionDocument", std::string(jmsConnectionDocument));
  parameters_.add("connection", std::string(jmsConnection));
  parameters_.add("access", std::string(jmsAccess));

  // Computed once, before the lambda runs, so the environment is read at construction and later
  // changes to it have no effect.
  const std::vector<std::string> class_path = classLibraries(installDirectory());
  createHostedObject(kKind, [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
    si.setParameter(env, setup, "className", std::string(kClassName));
    for (const std::string& l : class_path) si.setParameter(env, setup, "classLibrary", l);
    si.setParameter(env, setup, "connectionDocument", std::string(jmsConnectionDocument));
    si.setParameter(env, setup, "connection", std::string(jmsConnection));
    si.setParameter(env, setup, "access", std::string(jmsAccess));
  });
}

// Registers the operator under the name the harness options use.
FLQ_REGISTER_OPERATOR("KyvXMLJMSSink", KyvXMLJMSSink);
// The element holds the type it receives, registered under its type string when it loads.
[[maybe_unused]] static const com::orvik::qrl::pendar::lumo::main::RoutingMessage
    kRoutingMessageType;
