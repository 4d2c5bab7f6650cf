/*
 * Bridges a std::function condition to SQLite's C progress handler by passing the function's
 * address as the handler's void* argument.
 */
#include "platform/database/StatementInterrupt.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

namespace lumo::database {
namespace {

// A nonzero return makes SQLite fail the running statement; false lets it go on.
int onProgress(void* due) { return (*static_cast<const std::function<bool()>*>(due))() ? 1 : 0; }

}  // namespace

void interruptWhen(soci::session& session, const std::function<bool()>& due) {
  sqlite_api::sqlite3* db =
      static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  sqlite_api::sqlite3_progress_handler(db, kLookSteps, &onProgress,
                                       const_cast<std::function<bool()>*>(&due));
}

}  // namespace lumo::database
