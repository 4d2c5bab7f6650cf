// Ends, from another thread, the statement a PostgreSQL session is running: a writer that waits on
// a lock or a slow statement cannot look at the clock itself, so whoever keeps its deadline asks
// the server to cancel. The statement then fails with SQLSTATE 57014, which isTransientError takes
// as the database unavailable, never as a refusal of the rows.
//
// Made on the thread that uses the connection, before its statements; cancel() is safe from any
// thread while the object lives, and the connection must outlive it. A cancel that arrives while
// no statement runs does nothing. On SQLite it does nothing: a wait for the write lock is bounded
// by ConnectionPool::cutWaitsAt, and a statement ends itself at the grace's end
// (StatementInterrupt.h).
#pragma once

struct pg_cancel;  // libpq's PGcancel

namespace soci {
class session;
}

namespace lumo::database {

class StatementCancel {
 public:
  explicit StatementCancel(soci::session& session);
  ~StatementCancel();
  StatementCancel(const StatementCancel&) = delete;
  StatementCancel& operator=(const StatementCancel&) = delete;

  // Asks the server to cancel the statement running now, over a connection of its own (one round
  // trip); the server does nothing when none runs.
  void cancel() const;

 private:
  pg_cancel* request_ = nullptr;  // none for SQLite
};

}  // namespace lumo::database
