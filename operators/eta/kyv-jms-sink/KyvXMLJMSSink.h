// KyvXMLJMSSink: the end of the operations-center chain. A hosted operator (HostedOperator) whose
// class, com.orvik.torrixx.messaging.jms.JMSSink (natively platform/hosted/jms/JMSSinkClass),
// sends each RoutingMessage record's text as one JMS message.
//
// Settings (rstring, read in this order): jmsConnectionDocument, jmsConnection, jmsAccess, passed
// as connectionDocument, connection and access. No vmArg: the virtual machine is asked for with an
// empty option list. Class path: the installation directory ($TORRIX_INSTALL as it stands, read at
// construction, else kDefaultInstallDirectory) followed directly by the two toolkit suffixes; the
// parameter table shows them under the default directory whatever the environment says.
// Parameter table: className, classLibrary x2, connectionDocument, connection, access. Set-up:
// "[kind]", the same entries (class path from the environment), "[inputPortLogic].0" = "none".
// Ports: one input (RoutingMessage, no window), no output. No state, no lock of its own.
#pragma once

#include <string>
#include <vector>

#include "platform/hosted/HostedOperator.h"

class KyvXMLJMSSink : public FLQ::JNI::HostedOperator {
 public:
  static constexpr const char* kKind = "com.orvik.torrixx.messaging.jms::JMSSink";
  static constexpr const char* kClassName = "com.orvik.torrixx.messaging.jms.JMSSink";

  explicit KyvXMLJMSSink(FLQ::OperatorContext& context);

  // The two class-path entries under installation directory `install`.
  static std::vector<std::string> classLibraries(const std::string& install);
  // $TORRIX_INSTALL when set (even empty), else the default installation directory.
  static std::string installDirectory();
};
