// The database settings that a description may give once for every database operator, in one
// shared mapping (app/lumo.yaml's `&lumoDb`, merged with `<<: *lumoDb`): besides the connection
// (dbHost, dbPort, dbName, dbSchema, dbUser, dbPassword, read by each operator with its URL),
// `dbBackend`, `dbPasswordEnv`, `dbPasswordFile`, `dbBusyTimeoutSeconds`, `dbRetryBufferRows` and
// `dbShutdownGraceSeconds`. Every operator that takes the shared mapping reads all of them through
// readSharedDatabaseSettings, so that each is accepted wherever the mapping is merged; an operator
// uses those that mean something for it and ignores the others (docs/database.md says which).
#pragma once

#include <string>

#include "platform/runtime/Operator.h"

namespace lumo::database {

struct SharedDatabaseSettings {
  static constexpr double kDefaultBusyTimeoutSeconds = 10;
  static constexpr FLQ::uint32 kDefaultRetryBufferRows = 100000;
  static constexpr double kDefaultShutdownGraceSeconds = 30;
  static constexpr double kMaxBusyTimeoutSeconds = 86400;

  std::string backend;        // dbBackend: "sqlite" (also when absent) or "postgresql"
  std::string password_env;   // dbPasswordEnv, empty when absent
  std::string password_file;  // dbPasswordFile, empty when absent
  // dbBusyTimeoutSeconds, 0 to 86400: how long a statement waits for another session's lock.
  double busy_timeout_s = kDefaultBusyTimeoutSeconds;
  // dbRetryBufferRows, at least 1: rows a persist operator holds while the database is away.
  FLQ::uint32 retry_buffer_rows = kDefaultRetryBufferRows;
  // dbShutdownGraceSeconds, 0 or more: how long the operator works on after a shutdown request.
  double shutdown_grace_s = kDefaultShutdownGraceSeconds;
};

// Reads the settings above from the constants of `context`, each optional, with the defaults
// above. A text that is not of a setting's form or out of its range (an unknown backend, a busy
// timeout of "ten" or -1, 0 retry rows) is refused through OperatorContext::refuseRTC, so that
// the description is refused at the setting's line.
SharedDatabaseSettings readSharedDatabaseSettings(const FLQ::OperatorContext& context);

}  // namespace lumo::database
