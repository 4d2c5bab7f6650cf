// Whether this process can write a SQLite database file and the files SQLite keeps beside it.
//
// SQLite opens a file it may not write read-only, without a word: every later write then fails
// with "attempt to write a readonly database" (a file restored from a backup, or copied by another
// user, with mode 0444). The same holds when the write-ahead log (FILE-wal) or its index
// (FILE-shm), left from an earlier run, cannot be written. The kernel checks a file's mode when it
// is opened, so a session opened before the mode changed goes on writing; one opened after cannot.
// Safe from any thread.
#pragma once

#include <optional>
#include <string>

namespace lumo::database {

// Nothing when the process's effective user can write `file` and, where they exist, FILE-wal and
// FILE-shm; a file that does not exist yet is not looked at (SQLite creates it in the folder).
// Otherwise the first that cannot be written, with its mode and owner: "the database file F is
// not writable by lumo's user (uid 1000): mode 0444, owner uid 0".
std::optional<std::string> notWritable(const std::string& file);

// Nothing when the process's effective user can write `path`, a file or a folder that exists (one
// that does not is not looked at); otherwise "WHAT PATH is not writable by lumo's user (uid 1000):
// mode 0755, owner uid 0", with the reason when it is not the mode (a read-only file system).
std::optional<std::string> notWritable(const std::string& what, const std::string& path);

}  // namespace lumo::database
