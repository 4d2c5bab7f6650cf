#include "platform/database/SqliteTableMove.h"

#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <filesystem>

#include "platform/database/Figures.h"

namespace lumo::database {
namespace {

using namespace sqlite_api;

// Rows per slice of a move: about 15 MB of routing messages, a fraction of a second.
constexpr long long kMoveSlice = 10000;
// SQLite's virtual-machine steps between two looks of the progress handler (well under 1 ms).
constexpr int kProgressSteps = 1000;

sqlite3* handleOf(soci::session& session) {
  return static_cast<soci::sqlite3_session_backend*>(session.get_backend())->conn_;
}

int onProgress(void* progress) { return static_cast<MigrationProgress*>(progress)->tick() ? 1 : 0; }

long long freeBytes(const std::string& folder) {
  struct statvfs fs {};
  if (::statvfs(folder.c_str(), &fs) != 0) return -1;
  return static_cast<long long>(fs.f_bavail) * static_cast<long long>(fs.f_frsize);
}

}  // namespace

SqliteMigrationSettings::SqliteMigrationSettings(soci::session& session, Backend backend,
                                                 MigrationProgress& progress)
    : db_(backend == Backend::kSqlite ? handleOf(session) : nullptr) {
  if (db_ == nullptr) return;
  // secure_delete returns its value before the change; the session goes back to it.
  session << "PRAGMA secure_delete", soci::into(secure_delete_);
  session << "PRAGMA secure_delete=OFF";
  session_ = &session;
  sqlite3_progress_handler(db_, kProgressSteps, &onProgress, &progress);
}

SqliteMigrationSettings::~SqliteMigrationSettings() {
  if (db_ == nullptr) return;
  sqlite3_progress_handler(db_, 0, nullptr, nullptr);
  try {
    *session_ << "PRAGMA secure_delete=" + std::to_string(secure_delete_);
  } catch (const soci::soci_error&) {
    // A session that no longer answers is discarded by its holder.
  }
}

void moveRows(soci::session& session, const std::string& copy, const std::string& from,
              const std::string& into, MigrationProgress& progress) {
  long long first = 0;
  long long last = 0;
  soci::indicator has_first = soci::i_null;
  soci::indicator has_last = soci::i_null;
  session << "SELECT MIN(id), MAX(id) FROM " + from, soci::into(first, has_first),
      soci::into(last, has_last);
  if (has_first != soci::i_ok || has_last != soci::i_ok) return;  // an empty table
  progress.moving(from, first, last);
  long long through = first - 1;
  soci::statement copy_slice =
      (session.prepare << copy + " WHERE id > :through ORDER BY id LIMIT :rows", soci::use(through),
       soci::use(kMoveSlice));
  soci::statement reached = (session.prepare << "SELECT MAX(id) FROM " + into, soci::into(through));
  soci::statement remove =
      (session.prepare << "DELETE FROM " + from + " WHERE id <= :through", soci::use(through));
  while (through < last) {
    copy_slice.execute(true);
    reached.execute(true);
    remove.execute(true);
    progress.moved(through);
    progress.stopNow();
  }
}

// The log of the migration's transaction holds every page it writes: the moved tables' rows and
// indexes anew, and a little more (the old unique index's pages as the move deletes from it, the
// free-page list). As the old tables' pages are reused, the file itself grows little.
Schema::Disk diskForCopies(soci::session& session, const std::vector<std::string>& tables) {
  long long bytes = 0;
  for (const std::string& table : tables) {
    long long table_bytes = 0;
    soci::indicator ind = soci::i_null;
    // A row per page rather than dbstat's aggregate: the progress handler runs between rows, so a
    // migration reading a big file goes on saying how far it is and can be stopped.
    session << "SELECT SUM(pgsize) FROM dbstat WHERE name IN (SELECT name FROM"
               " sqlite_master WHERE tbl_name = :t)",
        soci::use(table), soci::into(table_bytes, ind);
    if (ind == soci::i_ok) bytes += table_bytes;
  }
  // Slack for the log's other pages (measured at under 5 %) and its header.
  const long long needed = bytes + bytes / 10 + (4 << 20);
  const std::string folder =
      std::filesystem::path(sqlite3_db_filename(handleOf(session), "main")).parent_path().string();
  return Schema::Disk{folder, needed, freeBytes(folder)};
}

void throwIfDiskFull(const std::exception& e, const Schema::Disk& disk, int version) {
  const auto* lite = dynamic_cast<const soci::sqlite3_soci_error*>(&e);
  if (lite == nullptr || (lite->result() & 0xff) != SQLITE_FULL) return;
  throw soci::sqlite3_soci_error(
      std::string(e.what()) + " (the migration to schema version " + std::to_string(version) +
          " needs up to " + megabytesText(disk.needed) + " of free disk in " + disk.folder + ", " +
          megabytesText(std::max(disk.available, 0LL)) + " were free when it started)",
      SQLITE_FULL);
}

}  // namespace lumo::database
