// The data folder of a description belongs to one lumo at a time.
//
// Two lumos on one folder share its SQLite file, its notification files and its log: a second one
// started beside the first (a service manager's restart beside a hand-started lumo) replaced the
// first one's notification files before failing on its ports, or, on other ports, rewrote the
// first one's rows. `lumo run` and `lumo migrate` therefore take this lock right after reading the
// description, before anything in the folder is opened.
//
// The lock is an flock(2) on the folder itself, not on a file in it and not a pid file: a file
// can be removed or replaced while lumo runs (an operator clearing a "stale" lock file), the
// folder that lumo works in cannot. The kernel drops it when the process ends, however it ends, so
// a lumo killed with SIGKILL never blocks the next one, and nothing is left to clean up; it holds
// for every path of the folder (relative, through symlinks, a bind mount), and another descriptor
// of the folder opened and closed in this process (SQLite's, to sync the folder) leaves it held.
//
// The file `lumo.lock` in the folder still carries the POSIX record lock (fcntl F_SETLK) that
// earlier versions of lumo take, so that one of them on the folder refuses this one and is
// refused by it. That record lock is dropped when any descriptor of the file closes in this
// process, so nothing else opens the file: the log is refused there (namesLockFile).
#pragma once

#include <stdexcept>
#include <string>

namespace lumo::app {

class DataFolderLock {
 public:
  // Locks `folder` (an existing directory) for this process. Throws std::runtime_error when
  // another process holds it: "the data folder FOLDER is in use by another lumo (process PID
  // holds ...); ...", FOLDER as a whole path; "the data folder FOLDER is not writable by lumo's
  // user (uid N): mode ..., owner uid ..." when that keeps the lock file from being made; or with
  // the system's reason when the folder or the lock file cannot be opened or locked otherwise.
  explicit DataFolderLock(const std::string& folder);
  // Releases the lock.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  // Whether `path` is the lock file: the one held, or the one the folder's path names now,
  // however `path` is spelled (relative, through a symlink or a bind mount, a hard link).
  bool namesLockFile(const std::string& path) const;

  static constexpr char kFileName[] = "lumo.lock";

 private:
  std::string folder_;     // the whole path, for messages
  std::string file_path_;  // folder_ + "/" + kFileName
  int folder_fd_ = -1;
  int file_fd_ = -1;
};

}  // namespace lumo::app
