// A bounded pool of sessions to one data source.
//
// At most `max_size` sessions exist at once; acquire() hands out an idle one, opens a new one
// while below the bound, and otherwise waits until one is returned. The first session opened
// also migrates the schema (Schema::migrate). A lease whose session failed is discarded instead
// of returned, so the next acquire() reconnects. All methods are safe from any thread.
#pragma once

#include <soci/session.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/database/DataSource.h"

namespace lumo::database {

class ConnectionPool {
 public:
  // Throws DataSourceError when max_size is below 1.
  ConnectionPool(DataSource source, int max_size);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  class Lease {
   public:
    Lease(Lease&& other) noexcept : pool_(other.pool_), session_(std::move(other.session_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease();
    soci::session& operator*() const { return *session_; }
    soci::session* operator->() const { return session_.get(); }
    // Closes the session instead of returning it (after a connection failure).
    void discard();

   private:
    friend class ConnectionPool;
    Lease(ConnectionPool& pool, std::unique_ptr<soci::session> s)
        : pool_(&pool), session_(std::move(s)) {}
    ConnectionPool* pool_;
    std::unique_ptr<soci::session> session_;
  };

  // Throws soci::soci_error when a new session cannot be opened or the schema not migrated; the
  // error text is scrubbed of the password.
  Lease acquire();
  const DataSource& source() const { return source_; }
  int maxSize() const { return max_size_; }
  // Sessions open now (idle and leased).
  int openSessions() const;

 private:
  void release(std::unique_ptr<soci::session> s, bool keep);

  const DataSource source_;
  const int max_size_;
  mutable std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<soci::session>> idle_;
  int open_ = 0;
  bool migrated_ = false;
};

}  // namespace lumo::database
