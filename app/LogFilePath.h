// Where the log may not go: into a file lumo keeps for itself. Log lines written into the data
// folder's lock file would take it for another use (DataFolderLock), and written into a SQLite
// database file or its -wal, -shm or -journal file they corrupt the database.
#pragma once

#include <string>
#include <vector>

#include "app/DataFolderLock.h"

namespace lumo::app {

// Throws std::runtime_error when `log_file` is the lock file of `lock` or one of `sqlite_files`
// (the description's, sqliteFilesOf in DescriptionDatabases.h) or a sibling named above, however
// the path is spelled: the same file (device and inode) where both exist, else the same path once
// made absolute with its symlinks resolved: "the log file PATH is [the -wal file of] the SQLite
// database FILE, which lumo keeps for itself: give log.file another name". Call before the log is
// opened, which creates the file.
void refuseReservedLogFile(const std::string& log_file, const DataFolderLock& lock,
                           const std::vector<std::string>& sqlite_files);

}  // namespace lumo::app
