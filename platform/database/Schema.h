// The versioned schema of the whole system (tables listed in docs/database.md).
//
// migrate() brings a database up to kVersion: it creates the version table when missing, then runs
// every migration above the stored version, each in its own transaction, and records it. Several
// processes may start at once: PostgreSQL serialises them on an advisory lock, SQLite on an
// immediate transaction, so each migration runs once.
//
// On SQLite, version 5 makes the routing messages and the trajectories anew (docs/database.md):
// the one migration that takes time and disk in proportion to the data. Its session runs without
// secure delete (Debian's SQLite zeroes every freed page by default, which doubles the log), and
// each table's rows move in slices whose freed pages take the next ones, so the file does not grow
// by the tables' size; the log holds a copy of the two tables until the commit.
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
  // that had a schema), how far it is at least every `say_every` while it runs, and how it ended.
  std::function<void(const std::string&)> say;
  // Looked at between statements and, on SQLite, within them; true ends the migration: it is
  // rolled back and migrate() throws MigrationStopped.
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
  // MigrationStopped when `watch` asked it to stop. The database keeps the last whole version.
  static void migrate(soci::session& session, Backend backend, int target = kVersion,
                      const MigrationWatch* watch = nullptr);
  // The version stored in the database, 0 for an empty one.
  static int storedVersion(soci::session& session);
  // SQLite: the disk that migrating from the stored version to `target` needs, when it copies
  // tables (version 5); reads the pages of those tables. Nothing otherwise, and for PostgreSQL.
  static std::optional<Disk> diskNeeded(soci::session& session, Backend backend,
                                        int target = kVersion);
};

}  // namespace lumo::database
