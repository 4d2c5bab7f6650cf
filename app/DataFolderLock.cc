#include "app/DataFolderLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/ExclusiveFlock.h"

#include "platform/database/WritableFile.h"

namespace lumo::app {
namespace {

namespace fs = std::filesystem;

// A refused record lock is told again at most this often when its holder ends meanwhile.
constexpr int kAttempts = 3;

std::runtime_error inUse(const std::string& folder, const std::string& who_holds) {
  return std::runtime_error("the data folder " + folder + " is in use by another lumo (" +
                            who_holds +
                            "); stop that one first, or give this description another "
                            "dataDirectory");
}

std::runtime_error cannotLock(const std::string& folder, const std::string& why) {
  return std::runtime_error("cannot lock the data folder " + folder + ": " + why);
}

// The folder's own lock, which holds while lumo runs however the files in the folder change.
void lockFolder(int fd, const std::string& folder) {
  std::optional<std::string> holder;
  try {
    holder = lockExclusively(fd);
  } catch (const std::system_error& e) {
    throw cannotLock(folder, std::strerror(e.code().value()));
  }
  if (holder) throw inUse(folder, *holder + " holds its lock");
}

struct flock wholeFile(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
  return lock;
}

// The record lock on the lock file that earlier versions of lumo take; returns its descriptor.
int lockFile(const std::string& folder, const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int error = errno;
    // The folder's mode (or a read-only mount) is the cause an operator can act on: lumo writes
    // its lock file, database and logs there.
    if (std::optional<std::string> why = database::notWritable("the data folder", folder)) {
      throw std::runtime_error(*why + "; lumo keeps its lock file and SQLite database there");
    }
    throw cannotLock(folder, "cannot open " + path + ": " + std::strerror(error));
  }
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    struct flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_SETLK, &lock) == 0) return fd;
    const int error = errno;
    if (error != EACCES && error != EAGAIN) {
      ::close(fd);
      throw cannotLock(folder, path + ": " + std::strerror(error));
    }
    struct flock held = wholeFile(F_WRLCK);
    if (::fcntl(fd, F_GETLK, &held) == 0 && held.l_type == F_UNLCK) continue;
    ::close(fd);
    throw inUse(folder, processNamed(held.l_pid) + " holds " + path);
  }
  ::close(fd);
  throw cannotLock(folder, path + ": its holder changed three times while lumo asked");
}

// Said as a whole path, without a trailing '/': the description names it relative to its own
// folder.
std::string wholePath(const std::string& given) {
  fs::path path = fs::absolute(given).lexically_normal();
  if (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  return path.string();
}

}  // namespace

DataFolderLock::DataFolderLock(const std::string& given)
    : folder_(wholePath(given)), file_path_((fs::path(folder_) / kFileName).string()) {
  folder_fd_ = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) throw cannotLock(folder_, std::strerror(errno));
  try {
    lockFolder(folder_fd_, folder_);
    file_fd_ = lockFile(folder_, file_path_);
  } catch (...) {
    ::close(folder_fd_);
    throw;
  }
}

DataFolderLock::~DataFolderLock() {
  ::close(file_fd_);
  ::close(folder_fd_);
}

bool DataFolderLock::namesLockFile(const std::string& path) const {
  struct stat given {};
  struct stat held {};
  if (::stat(path.c_str(), &given) == 0 && ::fstat(file_fd_, &held) == 0 &&
      given.st_dev == held.st_dev && given.st_ino == held.st_ino) {
    return true;
  }
  // The lock file may be gone or replaced: then its path is what counts.
  std::error_code error;
  const fs::path named = fs::weakly_canonical(path, error);
  if (error) return false;
  return named == fs::weakly_canonical(file_path_, error) && !error;
}

}  // namespace lumo::app
