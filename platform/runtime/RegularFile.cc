/*
 * Opens a path only when it names a regular file, and reports what was found otherwise.
 * openRegularFile looks at the path with stat first, so a FIFO, directory or device is refused
 * without being opened. It then opens without blocking and checks the opened descriptor again with
 * fstat. regular() fills in the kind and identity used by both checks.
 */
#include "platform/runtime/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace FLQ {

std::string nonRegularKind(mode_t mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "no regular file";
}

namespace {

// True when `st` is a regular file; otherwise fills in what `file` says of it.
bool regular(const struct stat& st, OpenedFile& file) {
  file.device = st.st_dev;
  file.inode = st.st_ino;
  file.kind = nonRegularKind(st.st_mode);
  return file.kind.empty();
}

}  // namespace

OpenedFile openRegularFile(const std::string& path, int flags, mode_t mode) {
  OpenedFile file;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    // A path that exists but is no regular file comes back with fd -1 and error 0; only kind,
    // device and inode say why.
    if (!regular(st, file)) return file;
  } else if (errno != ENOENT || !(flags & O_CREAT)) {
    file.error = errno;
    return file;
  }
  const int fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  // The second look covers a path replaced between stat and open; the descriptor is closed on each
  // refusal, so the caller only ever owns fd when it is a regular file.
  if (::fstat(fd, &st) != 0) {
    file.error = errno;
    ::close(fd);
    return file;
  }
  if (!regular(st, file)) {
    ::close(fd);
    return file;
  }
  file.fd = fd;
  return file;
}

}  // namespace FLQ
