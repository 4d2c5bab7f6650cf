// A transaction that reads before it writes. On SQLite it takes the write lock at its start
// (BEGIN IMMEDIATE): a deferred transaction that read first cannot take the lock once another
// connection has committed since its read, and fails at its first write with "database is locked"
// at once, without waiting out the busy timeout. Here a second writer waits for the lock instead.
// On PostgreSQL it is a plain transaction. Rolled back unless committed.
#pragma once

#include <soci/soci.h>

namespace lumo::database {

class WriteTransaction {
 public:
  explicit WriteTransaction(soci::session& session);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  void commit();

 private:
  soci::session& session_;
  bool open_ = true;
};

}  // namespace lumo::database
