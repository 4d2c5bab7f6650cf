// Each SQLite file of a description belongs to one lumo at a time, whatever path names it.
//
// The data folder's lock (DataFolderLock.h) keeps a second lumo out of the folder, not out of the
// file: a hard link to the file in another folder, or a symbolic link there, gave a second lumo
// on other ports the same database. Over a hard link SQLite keeps a write-ahead log per name, so
// the two wrote into two logs of one file and one of them lost its rows (or had every row refused
// as "database disk image is malformed") while both exited 0. `lumo run` and `lumo migrate`
// therefore lock every SQLite file their description names, after the folder and before any
// session opens one.
//
// The lock is an flock(2) on the database file itself, known to the kernel by its device and
// inode, so every name of the file meets it. SQLite's own locks on the file are POSIX record
// locks, a kind apart: an flock neither blocks them nor is dropped when SQLite closes one of its
// descriptors of the file, and readers beside lumo (a report, the sqlite3 shell) never meet it.
// The kernel drops it however lumo ends. A file that does not exist yet is created empty (mode
// 0644 less the umask, as SQLite makes it), which SQLite takes as an empty database, so that
// nothing can slip in between the lock and the first session.
#pragma once

#include <string>
#include <vector>

namespace lumo::app {

class DatabaseFileLocks {
 public:
  // Locks each of `files` for this process, in order. Throws std::runtime_error when another
  // process holds one: "the database file FILE is in use by another lumo (process PID holds its
  // lock) ...", FILE as a whole path; when two of them are one file under two names; or with the
  // system's reason when one cannot be opened, created or locked. Nothing stays locked then.
  explicit DatabaseFileLocks(const std::vector<std::string>& files);
  // Releases the locks. REQUIRES: every SQLite session of the files in this process is closed:
  // closing a descriptor of a file drops every POSIX record lock the process holds on it.
  ~DatabaseFileLocks();
  DatabaseFileLocks(const DatabaseFileLocks&) = delete;
  DatabaseFileLocks& operator=(const DatabaseFileLocks&) = delete;

 private:
  struct Held {
    std::string path;  // whole, as said
    int fd;
  };
  std::vector<Held> held_;
};

}  // namespace lumo::app
