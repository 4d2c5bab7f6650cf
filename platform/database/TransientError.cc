#include "platform/database/TransientError.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>

namespace lumo::database {

bool isTransientSqlState(const std::string& sqlstate) {
  if (sqlstate.size() != 5) return false;
  const std::string cls = sqlstate.substr(0, 2);
  // 08 connection exception, 53 insufficient resources (disk full, out of memory), 57P admin or
  // crash shutdown, 58 system error (an I/O error on the server's files).
  if (cls == "08" || cls == "53" || cls == "58" || sqlstate.rfind("57P", 0) == 0) return true;
  return sqlstate == "25006"  // read_only_sql_transaction (a standby, or the server set read-only)
         || sqlstate == "40001"   // serialization_failure
         || sqlstate == "40P01"   // deadlock_detected
         || sqlstate == "55P03"   // lock_not_available (lock_timeout)
         || sqlstate == "57014";  // query_canceled (statement_timeout)
}

bool isTransientSqliteCode(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_PROTOCOL:
    // The file (or its -wal or -shm) opened read-only, or a read-only folder: no row can be
    // written until an operator mends the modes.
    case SQLITE_READONLY:
    // A statement ended at a shutdown grace's end (StatementInterrupt.h), as PostgreSQL's cancel.
    case SQLITE_INTERRUPT:
      return true;
    default:
      return false;
  }
}

bool isTransientError(const std::exception& error) {
  if (const auto* scrubbed = dynamic_cast<const ScrubbedError*>(&error)) {
    return scrubbed->transient();
  }
  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&error)) {
    return isTransientSqlState(pg->sqlstate()) ||
           pg->get_error_category() == soci::soci_error::connection_error;
  }
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&error)) {
    return isTransientSqliteCode(lite->result());
  }
  if (const auto* soci_error = dynamic_cast<const soci::soci_error*>(&error)) {
    return soci_error->get_error_category() == soci::soci_error::connection_error;
  }
  return false;
}

bool isLockTimeout(const std::exception& error) {
  if (const auto* scrubbed = dynamic_cast<const ScrubbedError*>(&error)) {
    return scrubbed->lockTimeout();
  }
  if (const auto* pg = dynamic_cast<const soci::postgresql_soci_error*>(&error)) {
    return pg->sqlstate() == "55P03";
  }
  if (const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&error)) {
    const int code = lite->result() & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
  }
  return false;
}

}  // namespace lumo::database
