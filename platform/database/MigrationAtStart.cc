/*
 * Builds a MigrationWatch whose say writes each line at info level under the operator, prefixed
 * with the database's description, and whose stop check reads the shutdown flag. Both lambdas hold
 * `source` and `pe` by reference.
 */
#include "platform/database/MigrationAtStart.h"

#include "platform/runtime/Log.h"

namespace lumo::database {

MigrationWatch migrationAtStart(const FLQ::ProcessingElement& pe, const std::string& who,
                                const DataSource& source) {
  MigrationWatch watch;
  watch.say = [who, &source](const std::string& line) {
    FLQ::write_log(FLQ::L_INFO, FLQ::flqAppLogAspect("database"), who, __FILE__, __LINE__,
                   who + ": database " + source.describe() + ": " + line);
  };
  watch.stop_requested = [&pe] { return pe.getShutdownRequested(); };
  return watch;
}

}  // namespace lumo::database
