// A statement prepared once through the SQLite handle under a SOCI session, run many times with
// fresh values: the fast path of the batch inserts, where SOCI's per-value bindings and a parse
// per statement would cost more than SQLite's own work.
//
// Values are bound by position (1-based) in their column form; a text is not copied and must stay
// unchanged until run() returns. Failures throw soci::sqlite3_soci_error with SQLite's message
// and extended result code, as SOCI's own statements do, so transient errors are told apart the
// same way. One thread at a time.
#pragma once

// SOCI's header declares SQLite's API inside namespace sqlite_api.
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <string>

#include "platform/database/RecordBinding.h"

namespace lumo::database {

class SqliteStatement {
 public:
  // REQUIRES: `session` is a SQLite session, and outlives this statement.
  SqliteStatement(soci::session& session, const std::string& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  void bind(int position, const ColumnValue& value);
  // Runs the statement with the values bound and makes it ready for the next ones.
  void run();

 private:
  [[noreturn]] void fail(int code) const;
  soci::sqlite3_soci_error errorOf(int code) const;

  sqlite_api::sqlite3* db_ = nullptr;
  sqlite_api::sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace lumo::database
