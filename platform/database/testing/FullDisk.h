// A disk that a test can fill: while full, every write SQLite makes to a database, journal or WAL
// file of this process fails with SQLITE_FULL, as on a data directory with no room left, and
// succeeds again once it is not. No privileges and no real file system are needed.
//
// install() makes the wrapping file system SQLite's default; only connections opened after it are
// affected, so call it before the connections under test are made. Safe from any thread.
#pragma once

namespace lumo::database::testing {

class FullDisk {
 public:
  static void install();
  static void setFull(bool full);
};

}  // namespace lumo::database::testing
