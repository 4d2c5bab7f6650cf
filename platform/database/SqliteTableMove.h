// What a SQLite migration that makes tables anew needs (version 5, Schema.cc): the session's
// settings while it runs, the mover of a table's rows into its new table, and the disk it takes.
//
// The move copies every row of the old table into the new one in slices of kMoveSlice rows in id
// order, each slice deleted from the old table once copied, so that the pages it frees take the
// next slices and the file does not grow by the table's size; the log holds a copy of the moved
// tables until the commit. Its session runs without secure delete: Debian's SQLite zeroes every
// freed page by default, which doubles the log.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "platform/database/MigrationProgress.h"
#include "platform/database/Schema.h"

struct sqlite3;

namespace lumo::database {

// While it lives, on a SQLite session: SQLite runs `progress.tick()` every kProgressSteps of its
// virtual machine within a statement and interrupts the statement when it asks to stop
// (SQLITE_INTERRUPT, which rolls the transaction back); and freed pages are not zeroed. Nothing on
// PostgreSQL. The session, the progress and this object live on one thread; the session gets its
// secure-delete setting back at the end.
class SqliteMigrationSettings {
 public:
  SqliteMigrationSettings(soci::session& session, Backend backend, MigrationProgress& progress);
  ~SqliteMigrationSettings();
  SqliteMigrationSettings(const SqliteMigrationSettings&) = delete;
  SqliteMigrationSettings& operator=(const SqliteMigrationSettings&) = delete;

 private:
  sqlite3* db_;
  soci::session* session_ = nullptr;
  int secure_delete_ = 1;
};

// Moves every row of `from` into `into` (which has its columns) as said above; `copy` is the
// INSERT INTO `into` ... SELECT ... FROM `from` of every row, without WHERE. Says how far it is
// through `progress` and stops between slices (MigrationStopped) and within them when it asks.
// Throws soci::soci_error when a statement fails. Runs inside the caller's transaction.
void moveRows(soci::session& session, const std::string& copy, const std::string& from,
              const std::string& into, MigrationProgress& progress);

// The disk that copying `tables` (with their indexes) takes beside the file of `session`: the
// log's pages for them plus slack, and what is free in the file's folder now (statvfs; -1 when it
// cannot be read). Reads their pages from dbstat, a row per page, so that the progress handler
// runs meanwhile.
Schema::Disk diskForCopies(soci::session& session, const std::vector<std::string>& tables);

// Throws the database's error of `e` with the disk needed of `disk` added, when `e` is SQLite's
// full disk; returns otherwise. `version` is that of the migration that copies.
void throwIfDiskFull(const std::exception& e, const Schema::Disk& disk, int version);

}  // namespace lumo::database
