/*
 * Wraps one soci session with a cancel helper, a liveness probe, and SQLite statements cached by
 * SQL text.
 */
#include "platform/database/Connection.h"

#include <soci/soci.h>

#include "platform/database/SqliteStatement.h"

namespace lumo::database {

Connection::Connection(std::unique_ptr<soci::session> session)
    : session_(std::move(session)), cancel_(std::make_unique<const StatementCancel>(*session_)) {}

Connection::~Connection() = default;

bool Connection::answers() const {
  try {
    int one = 0;
    *session_ << "SELECT 1", soci::into(one);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A statement is prepared once per distinct SQL string and reused, so its reference stays valid
// while the connection lives.
SqliteStatement& Connection::sqliteStatement(const std::string& sql) {
  auto at = sqlite_statements_.find(sql);
  if (at == sqlite_statements_.end()) {
    at = sqlite_statements_.emplace(sql, std::make_unique<SqliteStatement>(*session_, sql)).first;
  }
  return *at->second;
}

}  // namespace lumo::database
