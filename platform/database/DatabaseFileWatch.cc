/*
 * Takes a SQLite file's device and inode the first time it is opened, then compares the path
 * against them on each check. The first mismatch is latched as a lasting loss and logged once.
 * Commits are vetoed through SQLite's commit hook. forFile shares one watch per path through
 * SharedPerFile. check() reports nothing until opened() has taken the identity.
 */
#include "platform/database/DatabaseFileWatch.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/database/SharedPerFile.h"
#include "platform/runtime/Log.h"

namespace lumo::database {

using namespace sqlite_api;

std::shared_ptr<DatabaseFileWatch> DatabaseFileWatch::forFile(const std::string& file) {
  return SharedPerFile<DatabaseFileWatch>::get(
      file, [&] { return std::make_shared<DatabaseFileWatch>(file); });
}

DatabaseFileWatch::DatabaseFileWatch(std::string file) : file_(std::move(file)) {}

void DatabaseFileWatch::opened() {
  struct stat now {};
  // A failed stat leaves the identity untaken, so a later opened() can still take it.
  if (::stat(file_.c_str(), &now) != 0) return;
  std::lock_guard lock(mutex_);
  // Only the first success counts, so a file swapped in before a later session opens is never
  // adopted.
  if (known_) return;
  known_ = true;
  device_ = now.st_dev;
  inode_ = now.st_ino;
}

bool DatabaseFileWatch::known() const {
  std::lock_guard lock(mutex_);
  return known_;
}

std::optional<std::string> DatabaseFileWatch::check() {
  struct stat now {};
  const bool found = ::stat(file_.c_str(), &now) == 0;
  // Another failure (a permission taken away from the folder, an I/O error) says nothing about
  // which file is there; the next look decides.
  const bool gone = !found && (errno == ENOENT || errno == ENOTDIR);
  std::string reason;
  {
    std::lock_guard lock(mutex_);
    // Once lost, the latched reason is returned again without logging; before opened(), nothing
    // is.
    if (lost_ || !known_) return lost_;
    if (gone) {
      reason = "database file " + file_ + " was removed while lumo had it open";
    } else if (found && (now.st_dev != device_ || now.st_ino != inode_)) {
      reason = "database file " + file_ + " was replaced by another file while lumo had it open";
    } else {
      return std::nullopt;
    }
    reason += "; rows written from now on could never be read, so none is written";
    lost_ = reason;
  }
  // Logged after the lock is released, only on the call that latched the loss.
  FLQ::write_log(FLQ::L_ERROR, FLQ::flqAppLogAspect("database"), "DatabaseFileWatch", __FILE__,
                 __LINE__, reason);
  return reason;
}

void DatabaseFileWatch::require() {
  if (auto reason = check()) throw DatabaseFileLost(*reason);
}

void DatabaseFileWatch::attach(soci::session& session, DatabaseFileWatch& watch) {
  sqlite3* db = static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
  // The hook keeps a raw pointer to the watch, so the watch must outlive the session.
  sqlite3_commit_hook(db, &DatabaseFileWatch::onCommit, &watch);
}

// Runs inside the commit, with the write lock held: non-zero turns the commit into a rollback.
int DatabaseFileWatch::onCommit(void* watch) {
  return static_cast<DatabaseFileWatch*>(watch)->check() ? 1 : 0;
}

}  // namespace lumo::database
