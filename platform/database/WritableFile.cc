#include "platform/database/WritableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::database {

std::optional<std::string> notWritable(const std::string& file) {
  const struct {
    const char* what;
    std::string path;
  } files[] = {{"the database file", file},
               {"the write-ahead log of the database", file + "-wal"},
               {"the shared-memory index of the database", file + "-shm"}};
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0) continue;
    // The effective user, as the open() that SQLite makes checks it (root passes any mode).
    if (::faccessat(AT_FDCWD, f.path.c_str(), W_OK, AT_EACCESS) == 0) continue;
    const int why = errno;
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string(f.what) + " " + f.path + " is not writable by lumo's user (uid " +
           std::to_string(::geteuid()) + "): mode " + mode + ", owner uid " +
           std::to_string(st.st_uid) +
           (why == EACCES ? "" : std::string(", ") + std::strerror(why));
  }
  return std::nullopt;
}

}  // namespace lumo::database
