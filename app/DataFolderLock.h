// The data folder of a description belongs to one lumo at a time.
//
// Two lumos on one folder share its SQLite file, its notification files and its log: a second one
// started beside the first (a service manager's restart beside a hand-started lumo) replaced the
// first one's notification files before failing on its ports, or, on other ports, rewrote the
// first one's rows. `lumo run` and `lumo migrate` therefore take this lock right after reading the
// description, before anything in the folder is opened.
//
// The lock is a POSIX record lock (fcntl F_SETLK) on the file `lumo.lock` in the folder, not a pid
// file: the kernel drops it when the process ends, however it ends, so a lumo killed with SIGKILL
// never blocks the next one, and nothing is left to clean up. The file stays; it holds nothing.
// The lock is the process's: another descriptor of that file closed in this process would drop
// it, so nothing else opens it.
#pragma once

#include <stdexcept>
#include <string>

namespace lumo::app {

class DataFolderLock {
 public:
  // Locks `folder` (an existing directory) for this process. Throws std::runtime_error when
  // another process holds it: "the data folder FOLDER is in use by another lumo (process PID
  // holds FOLDER/lumo.lock); ...", FOLDER as a whole path, or with the system's reason when the
  // lock file cannot be made or locked.
  explicit DataFolderLock(const std::string& folder);
  // Releases the lock.
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock&) = delete;
  DataFolderLock& operator=(const DataFolderLock&) = delete;

  static constexpr char kFileName[] = "lumo.lock";

 private:
  int fd_ = -1;
};

}  // namespace lumo::app
