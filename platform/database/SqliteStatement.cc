#include "platform/database/SqliteStatement.h"

namespace lumo::database {

using namespace sqlite_api;

SqliteStatement::SqliteStatement(soci::session& session, const std::string& sql)
    : db_(static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_) {
  // Persistent: the statement lives as long as its connection, not for one use.
  const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                      SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  if (code != SQLITE_OK) fail(code);
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(stmt_); }

void SqliteStatement::bind(int position, const ColumnValue& value) {
  int code = SQLITE_OK;
  switch (value.form) {
    case ColumnValue::Form::kInteger:
      code = sqlite3_bind_int64(stmt_, position, value.integer);
      break;
    case ColumnValue::Form::kReal:
      code = sqlite3_bind_double(stmt_, position, value.real);
      break;
    case ColumnValue::Form::kText:
      code = sqlite3_bind_text64(stmt_, position, value.text.data(), value.text.size(),
                                 SQLITE_STATIC, SQLITE_UTF8);
      break;
  }
  if (code != SQLITE_OK) fail(code);
}

void SqliteStatement::run() {
  // With sqlite3_prepare_v3 the step's code is the error itself; reset only readies the statement
  // for the next values, after the error's text is taken.
  const int code = sqlite3_step(stmt_);
  if (code == SQLITE_DONE || code == SQLITE_ROW) {
    sqlite3_reset(stmt_);
    return;
  }
  const soci::sqlite3_soci_error error = errorOf(code);
  sqlite3_reset(stmt_);
  throw error;
}

void SqliteStatement::fail(int code) const { throw errorOf(code); }

soci::sqlite3_soci_error SqliteStatement::errorOf(int code) const {
  const int extended = sqlite3_extended_errcode(db_);
  return soci::sqlite3_soci_error(std::string("sqlite3: ") + sqlite3_errmsg(db_),
                                  (extended & 0xff) == (code & 0xff) ? extended : code);
}

}  // namespace lumo::database
