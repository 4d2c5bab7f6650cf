#include "platform/database/ConnectionPool.h"

#include <soci/soci.h>

#include "platform/database/Schema.h"
#include "platform/database/StatementInterrupt.h"
#include "platform/database/TransientError.h"
#include "platform/database/WalCheckpointer.h"

namespace lumo::database {

ConnectionPool::ConnectionPool(DataSource source, int max_size)
    : source_(std::move(source)), max_size_(max_size) {
  if (max_size_ < 1) {
    throw DataSourceError("db_pool_max_size must be at least 1, not " + std::to_string(max_size));
  }
  if (source_.backend() == Backend::kSqlite) {
    checkpointer_ = WalCheckpointer::forFile(source_, WalCheckpointer::Policy{});
    watch_ = DatabaseFileWatch::forFile(source_.file());
    waiter_.handoff = WriteLockHandoff::forFile(source_.file());
    waiter_.timeout = std::chrono::milliseconds(source_.busyTimeoutMs());
  }
}

ConnectionPool::~ConnectionPool() = default;

ConnectionPool::Lease::~Lease() {
  if (!connection_) return;
  // Left by an exception: a session that no longer answers would fail every later holder.
  const bool keep = std::uncaught_exceptions() <= exceptions_ || connection_->answers();
  pool_->release(std::move(connection_), keep);
}

void ConnectionPool::Lease::discard() {
  if (connection_) pool_->release(std::move(connection_), false);
}

void ConnectionPool::checkFile() const {
  if (watch_) watch_->require();
}

ConnectionPool::Lease ConnectionPool::acquire() {
  // Also before opening a session: it would create an empty file at the path.
  checkFile();
  std::unique_lock lock(mutex_);
  returned_.wait(lock, [this] { return !idle_.empty() || open_ < max_size_; });
  if (!idle_.empty()) {
    auto s = std::move(idle_.back());
    idle_.pop_back();
    return Lease(*this, std::move(s));
  }
  ++open_;
  bool migrate = !migrated_;
  lock.unlock();
  std::unique_ptr<Connection> c;
  try {
    std::function<void(soci::session&)> wait_as;
    if (checkpointer_) wait_as = [this](soci::session& s) { WriteLockHandoff::attach(s, waiter_); };
    c = std::make_unique<Connection>(source_.connect(wait_as));
    if (checkpointer_) {
      watch_->opened();
      DatabaseFileWatch::attach(c->session(), *watch_);
    }
    {
      std::lock_guard relock(mutex_);
      connections_.insert(c.get());
    }
    if (migrate) {
      Schema::migrate(c->session(), source_.backend(), Schema::kVersion, &migration_watch_);
      std::lock_guard relock(mutex_);
      migrated_ = true;
    }
    // After the migration, whose own progress handler replaces any other until it ends.
    if (checkpointer_ && interrupt_due_) interruptWhen(c->session(), interrupt_due_);
    return Lease(*this, std::move(c));
  } catch (const soci::soci_error& e) {
    release(std::move(c), false);
    throw ScrubbedError(e, source_.scrub(e.what()));
  } catch (...) {
    release(std::move(c), false);
    throw;
  }
}

void ConnectionPool::release(std::unique_ptr<Connection> c, bool keep) {
  {
    std::lock_guard lock(mutex_);
    if (keep && c) {
      idle_.push_back(std::move(c));
    } else {
      connections_.erase(c.get());
      --open_;
    }
  }
  // Closed outside the lock: closing a session may wait for the server.
  c.reset();
  returned_.notify_one();
}

void ConnectionPool::cutWaitsAt(std::chrono::steady_clock::time_point at) {
  waiter_.cut_off.store(at.time_since_epoch().count());
}

// Under the pool's lock, so that no session is closed while its cancel goes out; a cancel is one
// round trip to the server.
void ConnectionPool::cancelStatements() {
  std::lock_guard lock(mutex_);
  for (const Connection* c : connections_) c->cancelStatement();
}

int ConnectionPool::openSessions() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace lumo::database
