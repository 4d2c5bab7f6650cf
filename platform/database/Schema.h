// The versioned schema of the whole system (tables listed in docs/database.md).
//
// migrate() brings a database up to kVersion: it creates the version table when missing, then runs
// every migration above the stored version, each in its own transaction, and records it. Several
// processes may start at once: PostgreSQL serialises them on an advisory lock, SQLite on an
// immediate transaction, so each migration runs once.
#pragma once

#include "platform/database/DataSource.h"

namespace lumo::database {

class Schema {
 public:
  static constexpr int kVersion = 6;
  // Migrates up to `target` (tests start from an older version). Throws soci::soci_error when a
  // statement fails; the database keeps the last whole version.
  static void migrate(soci::session& session, Backend backend, int target = kVersion);
  // The version stored in the database, 0 for an empty one.
  static int storedVersion(soci::session& session);
};

}  // namespace lumo::database
