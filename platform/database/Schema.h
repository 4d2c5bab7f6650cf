// The versioned schema of the whole system (tables listed in docs/database.md).
//
// migrate() brings a database up to kVersion: under the migration lock it creates the version
// table when missing, then runs every migration above the stored version, each in its own
// transaction, and records it. Several processes may start at once, on a new database or schema
// too: PostgreSQL serialises them on an advisory lock, taken before anything is created (the
// schema of the session's search path itself included, which DataSource::connect leaves to the
// migration), SQLite on an immediate transaction, so each migration runs once and none meets
// another's half-made catalogue rows.
//
// On SQLite, version 5 makes the routing messages and the trajectories anew (docs/database.md):
// the one migration that takes time and disk in proportion to the data (SqliteTableMove.h). Before
// any version runs, a database with rows is refused when the disk beside its file has less room
// than that migration needs; each of its steps is said as it begins, its commit included.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/database/DataSource.h"

namespace soci {
class session;
}

namespace lumo::database {

// What a migration says while it runs and what may end it; called on the migrating thread.
struct MigrationWatch {
  // Each line the migration says: that it runs and what it migrates (a migration of a database
  // that had a schema), how far it is at least every `say_every` while it runs, each step of a
  // migration that moves tables as it begins (its commit included), and how it ended.
  std::function<void(const std::string&)> say;
  // Looked at between statements, before each commit and, on SQLite, within statements; true ends
  // the migration: it is rolled back and migrate() throws MigrationStopped.
  std::function<bool()> stop_requested;
  std::chrono::milliseconds say_every{10000};
};

// A migration ended by its watch's stop request; the database keeps the version it had before the
// migration under way, and the next migrate() does that one again.
class MigrationStopped : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Schema {
 public:
  static constexpr int kVersion = 6;

  // The disk a SQLite migration needs beside its file, when it copies tables.
  struct Disk {
    std::string folder;   // the file's
    long long needed;     // bytes free at most needed: the tables copied, as the log holds them
    long long available;  // bytes free there now for this process (statvfs)
  };

  // Migrates up to `target` (tests start from an older version). Throws soci::soci_error when a
  // statement fails, the database's own error (on a full disk with the Disk figures added);
  // std::runtime_error, before any version runs, when a SQLite migration that copies tables has
  // less free disk than it needs (diskNeeded), naming the version that copies, the disk needed
  // and free; MigrationStopped when `watch` asked it to stop. The database keeps the last whole
  // version. A stop is looked at before every statement and before every commit, so it rolls back
  // the version under way, except during the commit itself, which it waits for.
  static void migrate(soci::session& session, Backend backend, int target = kVersion,
                      const MigrationWatch* watch = nullptr);
  // The version stored in the database, 0 for an empty one (without a version table). Creates
  // nothing.
  static int storedVersion(soci::session& session);
  // SQLite: the disk that migrating from the stored version to `target` needs, when it copies
  // tables (version 5); reads the pages of those tables. Nothing otherwise, and for PostgreSQL.
  static std::optional<Disk> diskNeeded(soci::session& session, Backend backend,
                                        int target = kVersion);
};

}  // namespace lumo::database
