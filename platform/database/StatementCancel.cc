#include "platform/database/StatementCancel.h"

#include <libpq-fe.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>

namespace lumo::database {

// The cancel data (the server's address, its process id and key) is copied here, on the thread
// that owns the connection: libpq allows PQcancel from any thread, but not reading the PGconn
// while another thread uses it.
StatementCancel::StatementCancel(soci::session& session) {
  if (session.get_backend_name() != "postgresql") return;
  request_ =
      PQgetCancel(static_cast<soci::postgresql_session_backend*>(session.get_backend())->conn_);
}

StatementCancel::~StatementCancel() {
  if (request_ != nullptr) PQfreeCancel(request_);
}

void StatementCancel::cancel() const {
  if (request_ == nullptr) return;
  char error[256];
  // A cancel that cannot be sent leaves the statement to its own end (the lock time-out); the
  // caller has nothing better to do with the reason.
  PQcancel(request_, error, sizeof error);
}

}  // namespace lumo::database
