// One open session of a connection pool, and the statements the data-access methods keep
// prepared on it.
//
// A prepared statement lives as long as its connection: a connection that failed is closed with
// everything prepared on it, and its successor prepares afresh. Used by one thread at a time (the
// holder of the pool's lease); the session must not be reopened by hand.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/database/StatementCancel.h"

namespace soci {
class session;
}

namespace lumo::database {

class SqliteStatement;

class Connection {
 public:
  explicit Connection(std::unique_ptr<soci::session> session);
  // The prepared statements are finalised before the session closes.
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  soci::session& session() const { return *session_; }
  // Ends the statement the session runs now, from any thread (StatementCancel: PostgreSQL only).
  void cancelStatement() const { cancel_->cancel(); }
  // Whether the session still answers a trivial query. After a failed statement, false means the
  // connection is lost: its lease must be discarded, not returned, so that the next holder
  // reconnects; true means the database refused the statement itself.
  bool answers() const;
  // The SQLite statement `sql`, prepared on first use. REQUIRES: a SQLite session. Throws
  // soci::sqlite3_soci_error when SQLite cannot prepare it.
  SqliteStatement& sqliteStatement(const std::string& sql);
  // Statements prepared now.
  std::size_t preparedCount() const { return sqlite_statements_.size(); }

 private:
  std::unique_ptr<soci::session> session_;
  std::unique_ptr<const StatementCancel> cancel_;  // made on the thread that opened the session
  // Declared after the session, so destroyed before it.
  std::map<std::string, std::unique_ptr<SqliteStatement>> sqlite_statements_;
};

}  // namespace lumo::database
