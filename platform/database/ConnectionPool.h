// A bounded pool of sessions to one data source.
//
// At most `max_size` sessions exist at once; acquire() hands out an idle one, opens a new one
// while below the bound, and otherwise waits until one is returned. The first session opened
// also migrates the schema (Schema::migrate). A lease whose session failed is discarded instead
// of returned, so the next acquire() reconnects, and with the session go the statements prepared
// on it (Connection): by its holder (discard()), or by the lease itself when an exception ends its
// scope and the session no longer answers (a server restarted under a long-lived pool). On SQLite
// its sessions never checkpoint at commit: the pool holds the file's WalCheckpointer, which does it
// on a thread of its own; they wait for each other's write lock through the file's
// WriteLockHandoff; and they commit only into the file the process opened at the path
// (DatabaseFileWatch). All methods are safe from any thread.
#pragma once

#include <soci/session.h>

#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/database/Connection.h"
#include "platform/database/DataSource.h"
#include "platform/database/DatabaseFileWatch.h"
#include "platform/database/Schema.h"
#include "platform/database/WriteLockHandoff.h"

namespace lumo::database {

class WalCheckpointer;

class ConnectionPool {
 public:
  // Throws DataSourceError when max_size is below 1.
  ConnectionPool(DataSource source, int max_size);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept
        : pool_(other.pool_),
          connection_(std::move(other.connection_)),
          exceptions_(other.exceptions_) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    soci::session& operator*() const { return connection_->session(); }
    soci::session* operator->() const { return &connection_->session(); }
    Connection& connection() const { return *connection_; }
    // Closes the session instead of returning it (after a connection failure).
    void discard();

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool& pool, std::unique_ptr<Connection> c)
        : pool_(&pool), connection_(std::move(c)) {}
    ConnectionPool* pool_;
    std::unique_ptr<Connection> connection_;
    int exceptions_ = std::uncaught_exceptions();  // in flight when the lease was made
  };

  // Throws soci::soci_error (a ScrubbedError, as isTransientError and isLockTimeout classify it)
  // when a new session cannot be opened or the schema not migrated; the error text is scrubbed of
  // the password. Throws DatabaseFileLost, opening nothing, once the
  // SQLite file at the path is not the one the process opened.
  Lease acquire();
  // Throws DatabaseFileLost once the SQLite file at the path is not the one the process opened
  // (a failed commit may have been refused for that); nothing for PostgreSQL.
  void checkFile() const;
  // What the schema's migration by the first session (above) says and what ends it
  // (Schema::migrate): given before the first acquire(), on the thread that makes it.
  void watchMigration(MigrationWatch watch) { migration_watch_ = std::move(watch); }
  const DataSource& source() const { return source_; }
  int maxSize() const { return max_size_; }
  // Sessions open now (idle and leased).
  int openSessions() const;
  // SQLite: from now on no session of the pool waits past `at` for the file's lock, a wait under
  // way included (it fails with SQLITE_BUSY then), the switch to WAL of a session being opened
  // too. PostgreSQL: nothing; a statement there is ended by StatementCancel.
  void cutWaitsAt(std::chrono::steady_clock::time_point at);
  // PostgreSQL: cancels the statement each open session of the pool runs now, the migration of a
  // session being opened included (StatementCancel); a session running none is left alone.
  // SQLite: nothing (see interruptStatementsWhen).
  void cancelStatements();
  // SQLite: from the moment `due()` holds, every statement of the pool's sessions fails with
  // SQLITE_INTERRUPT within a few thousand of SQLite's steps, a statement under way included, and
  // its transaction is rolled back (StatementInterrupt.h); isTransientError takes that as the
  // database not doing the work, never as a refusal of the rows. The schema's migration by the
  // first session is not looked at: it has its own stop. PostgreSQL: nothing. `due` is called on
  // the sessions' threads; it must be cheap and thread-safe. REQUIRES: before the first acquire().
  void interruptStatementsWhen(std::function<bool()> due) { interrupt_due_ = std::move(due); }

 private:
  void release(std::unique_ptr<Connection> c, bool keep);

  const DataSource source_;
  const int max_size_;
  // Shared by every pool on the same SQLite file in the process; none for PostgreSQL.
  std::shared_ptr<WalCheckpointer> checkpointer_;
  std::shared_ptr<DatabaseFileWatch> watch_;
  // Its sessions' wait for the write lock (SQLite); declared before them, so it outlives them.
  WriteLockHandoff::Waiter waiter_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::set<const Connection*> connections_;  // every open one, idle or leased
  int open_ = 0;
  bool migrated_ = false;
  MigrationWatch migration_watch_;
  std::function<bool()> interrupt_due_;  // set before the first session, read-only after
};

}  // namespace lumo::database
