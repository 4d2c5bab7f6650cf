/*
 * Checks whether the process's effective user can write a path, and checks a database file
 * together with its -wal and -shm files, returning an explanation for the first one that fails.
 * The three-file overload builds the paths and passes each one to the two-argument overload. That
 * overload stats the path, asks faccessat with the effective IDs and formats the mode, the owner
 * and any error other than EACCES.
 */
#include "platform/database/WritableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace lumo::database {

std::optional<std::string> notWritable(const std::string& what, const std::string& path) {
  struct stat st {};
  // A path that cannot be stat'ed, including one that does not exist yet, yields nothing.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  // The effective user, as an open() checks it (root passes any mode).
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return std::nullopt;
  // Saved at once, since the formatting calls below may change errno.
  const int why = errno;
  char mode[8];
  // Keeps permission, setuid, setgid and sticky bits as four octal digits: a st_mode of 0100444
  // gives "0444".
  std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
  // EACCES means the mode refused; any other error, such as EROFS, is appended as its strerror
  // text.
  return what + " " + path + " is not writable by lumo's user (uid " +
         std::to_string(::geteuid()) + "): mode " + mode + ", owner uid " +
         std::to_string(st.st_uid) + (why == EACCES ? "" : std::string(", ") + std::strerror(why));
}

std::optional<std::string> notWritable(const std::string& file) {
  const struct {
    const char* what;
    std::string path;
  } files[] = {{"the database file", file},
               {"the write-ahead log of the database", file + "-wal"},
               {"the shared-memory index of the database", file + "-shm"}};
  // Checked in the order database, log, index; only the first failure is reported.
  for (const auto& f : files) {
    if (std::optional<std::string> why = notWritable(f.what, f.path)) return why;
  }
  return std::nullopt;
}

}  // namespace lumo::database
