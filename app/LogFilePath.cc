#include "app/LogFilePath.h"

#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

namespace lumo::app {
namespace {

namespace fs = std::filesystem;

// Whether `a` and `b` name one file: by identity when both exist (a hard link has a path of its
// own), else by their resolved paths (a database file not made yet is named all the same).
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  const bool a_exists = ::stat(a.c_str(), &sa) == 0;
  const bool b_exists = ::stat(b.c_str(), &sb) == 0;
  if (a_exists && b_exists) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  std::error_code error_a;
  std::error_code error_b;
  const fs::path ra = fs::weakly_canonical(fs::absolute(a), error_a);
  const fs::path rb = fs::weakly_canonical(fs::absolute(b), error_b);
  return !error_a && !error_b && ra == rb;
}

}  // namespace

void refuseReservedLogFile(const std::string& log_file, const DataFolderLock& lock,
                           const std::vector<std::string>& sqlite_files) {
  if (log_file.empty()) return;
  if (lock.namesLockFile(log_file)) {
    throw std::runtime_error("the log file " + log_file +
                             " is the data folder's lock file, which lumo keeps for itself: "
                             "give log.file another name");
  }
  for (const std::string& database : sqlite_files) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
      const std::string file = database + suffix;
      if (sameFile(log_file, file)) {
        throw std::runtime_error(
            "the log file " + log_file + " is " +
            (*suffix == '\0' ? "" : "the " + std::string(suffix) + " file of ") +
            "the SQLite database " + database +
            ", which lumo keeps for itself: give log.file another name");
      }
    }
  }
}

}  // namespace lumo::app
