// KyvDBSink: the operations-center database sink. A hosted operator (HostedOperator) whose class,
// com.orvik.qrl.pendar.lumo.windowing.KyvDBSinkOperator (natively KyvDBSinkOperator.h), stores
// each DenormalizedForecast and then submits one RoutingMessage for it.
//
// Settings (read in this order): the database settings of every database operator,
// dbHost, dbPort, dbName, dbUser, dbPassword, dbPoolMaxSize (int32, at least 1), each taken under
// its older name (kyvDbHost, kyvDbPort, kyvDbName, kyvDbUser, kyvDbPassword, kyvDbPoolMaxSize)
// only when the standard one is absent; then kyvDbTraceLevel, kyvWindowValueA, kyvWindowValueB
// (int32, at least 1: the batch's record count and its seconds), and dbSchema. Parameter table:
// className, vmArg x3, classLibrary x9, connectionURL (getConnectionURL with dbSchema, so every
// table lies in that schema; in the older form, host given only as kyvDbHost and no dbSchema,
// getConnectionNoSchemaURL: the server's default schema), userName, password (redacted in the
// text form), db_pool_max_size, trace_level. A missing setting fails construction naming its
// standard name. Set-up: "[kind]", the same
// entries, "[inputPortLogic].0" = "none", then six "[window].0" int32 values 2, 0, 1, A, 2, B.
// A number that is no int32 (QDVMR5057E) or below 1 is refused as it is read
// (OperatorContext::refuseRTC), the pool size before the window values.
// Ports: input 0 DenormalizedForecast (windowed), output 0 RoutingMessage. One final marker on the
// output after the input's, once (the runtime's rule); window markers are not forwarded.
#pragma once

#include <string>
#include <vector>

#include "platform/hosted/HostedOperator.h"

class KyvDBSink : public FLQ::JNI::HostedOperator {
 public:
  static constexpr const char* kKind = "com.orvik.qrl.pendar.lumo.util::KyvDBSinkOperator";
  static constexpr const char* kClassName = "com.orvik.qrl.pendar.lumo.windowing.KyvDBSinkOperator";
  // The nine class-path entries.
  static const std::vector<std::string>& classLibraries();

  explicit KyvDBSink(FLQ::OperatorContext& context);
};
