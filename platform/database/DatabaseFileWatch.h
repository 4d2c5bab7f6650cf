// Notices when the SQLite file at a path is no longer the file this process opened: removed (a
// clean-up script, an operator "starting afresh") or replaced by another file.
//
// The sessions already open go on writing into the file they opened. Once it is unlinked nobody
// can read it, and everything written there is gone when the process ends, though each commit
// succeeded. So the pooled sessions of the file look at the path before each write transaction
// commits and refuse to commit into a file that is gone (a stat per commit), the pool refuses to
// hand out a session of it (DatabaseFileLost), and the file's WalCheckpointer looks every pass, so
// the loss is noticed within a pass even while nothing is written. lumo then stops: the database
// operators fail on DatabaseFileLost (docs/database.md).
//
// The file is known by its device and inode, taken when the process opened its first session of
// the path. A lost file stays lost: a file put back at the path is another file, without what was
// written meanwhile. The loss is logged once, at error level, naming the file. All methods are
// safe from any thread.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace soci {
class session;
}

namespace lumo::database {

// The file at a SQLite data source's path is no longer the one its sessions have open. Not a
// transient error: no retry writes into a file that can be read again.
class DatabaseFileLost : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

class DatabaseFileWatch {
 public:
  // The watch of `file` in this process, shared by every pool and checkpointer on it. Safe from
  // any thread.
  static std::shared_ptr<DatabaseFileWatch> forFile(const std::string& file);

  explicit DatabaseFileWatch(std::string file);
  DatabaseFileWatch(const DatabaseFileWatch&) = delete;
  DatabaseFileWatch& operator=(const DatabaseFileWatch&) = delete;

  // Takes the identity of the file now at the path, the first time only. Call once a session has
  // opened (and so created) the file.
  void opened();
  // Whether opened() has taken the file's identity.
  bool known() const;
  // Looks at the path now. The reason, naming the file, when the file there is not the one taken
  // by opened(), or when it was found so before; nothing before opened(). Logs the first loss.
  std::optional<std::string> check();
  // Throws DatabaseFileLost with check()'s reason when there is one.
  void require();
  // Refuses every commit of a write transaction of `session` once check() finds the file lost;
  // the commit then fails (SQLITE_CONSTRAINT_COMMITHOOK) and the transaction is rolled back.
  // REQUIRES: a SQLite session; `watch` outlives it.
  static void attach(soci::session& session, DatabaseFileWatch& watch);

 private:
  static int onCommit(void* watch);

  const std::string file_;
  mutable std::mutex mutex_;  // guards everything below
  bool known_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::optional<std::string> lost_;
};

}  // namespace lumo::database
