/*
 * Checks which database errors count as transient, that is, worth retrying, and which are refused.
 * PostgreSQL errors are judged by their SQLSTATE, both through isTransientSqlState on the bare
 * state and through isTransientError on a postgresql_soci_error that carries it. SQLite errors are
 * judged by their result code, extended codes included. An exception that is not a database error
 * is never transient.
 */
#include "platform/database/TransientError.h"

#include <gtest/gtest.h>
#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>

#include <stdexcept>

namespace lumo::database {
namespace {

TEST(TransientError, PostgresqlStatesRetriedOrRefused) {
  struct Case {
    const char* sqlstate;
    bool transient;
  };
  // Connection, lock, deadlock, time-out, shutdown, resource and I/O states, and a read-only
  // transaction, are retried. Constraint violations, bad values and an undefined table are
  // refused, and so is an empty state.
  const Case cases[] = {
      {"08006", true},   // connection failure
      {"08001", true},   // cannot connect
      {"40001", true},   // serialization failure
      {"40P01", true},   // deadlock
      {"55P03", true},   // lock not available
      {"57014", true},   // statement time-out
      {"57P01", true},   // administrator shutdown
      {"53300", true},   // too many connections
      {"53100", true},   // disk full
      {"58030", true},   // I/O error
      {"25006", true},   // read-only transaction (a standby, default_transaction_read_only)
      {"23505", false},  // unique violation
      {"23502", false},  // not-null violation
      {"22001", false},  // value too long
      {"22P02", false},  // invalid text representation
      {"42P01", false},  // undefined table
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sqlstate);
    EXPECT_EQ(isTransientSqlState(c.sqlstate), c.transient);
    // The error built from the state must get the same answer as the bare state.
    EXPECT_EQ(isTransientError(soci::postgresql_soci_error("x", c.sqlstate)), c.transient);
  }
}

TEST(TransientError, SqliteCodesRetriedOrRefused) {
  struct Case {
    int code;
    bool transient;
  };
  // Where both appear, each extended code gets the same answer as its primary code: BUSY_SNAPSHOT
  // like BUSY, CONSTRAINT_NOTNULL like CONSTRAINT, and the READONLY variants like READONLY.
  const Case cases[] = {{SQLITE_BUSY, true},          {SQLITE_LOCKED, true},
                        {SQLITE_BUSY_SNAPSHOT, true}, {SQLITE_IOERR_WRITE, true},
                        {SQLITE_FULL, true},          {SQLITE_READONLY, true},
                        {SQLITE_READONLY_CANTINIT, true}, {SQLITE_READONLY_DIRECTORY, true},
                        {SQLITE_CONSTRAINT, false},
                        {SQLITE_CONSTRAINT_NOTNULL, false}, {SQLITE_MISMATCH, false},
                        {SQLITE_TOOBIG, false},       {SQLITE_ERROR, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(isTransientError(soci::sqlite3_soci_error("x", c.code)), c.transient);
  }
  EXPECT_FALSE(isTransientError(std::runtime_error("not a database error")));
}

}  // namespace
}  // namespace lumo::database
