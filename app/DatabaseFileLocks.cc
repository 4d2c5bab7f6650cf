#include "app/DatabaseFileLocks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/ExclusiveFlock.h"

namespace lumo::app {
namespace {

namespace fs = std::filesystem;

std::runtime_error cannotLock(const std::string& file, const std::string& why) {
  return std::runtime_error("cannot lock the database file " + file + ": " + why);
}

// A descriptor of `file` to lock: read-only, which flock needs no more than, so that a file lumo
// cannot write is refused by the database layer in its own words (its mode named).
int openToLock(const std::string& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) throw cannotLock(file, std::strerror(errno));
  return fd;
}

bool sameFile(int a, int b) {
  struct stat sa {};
  struct stat sb {};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

}  // namespace

DatabaseFileLocks::DatabaseFileLocks(const std::vector<std::string>& files) {
  try {
    for (const std::string& given : files) {
      const std::string file = fs::absolute(given).lexically_normal().string();
      const int fd = openToLock(file);
      held_.push_back({file, fd});
      for (std::size_t i = 0; i + 1 < held_.size(); ++i) {
        if (!sameFile(held_[i].fd, fd)) continue;
        // Two names of one file in one lumo: over a hard link SQLite would keep a write-ahead
        // log for each.
        throw std::runtime_error("the database files " + held_[i].path + " and " + file +
                                 " are one file (a link): give each database of the "
                                 "description a file of its own");
      }
      std::optional<std::string> holder;
      try {
        holder = lockExclusively(fd);
      } catch (const std::system_error& e) {
        throw cannotLock(file, std::strerror(e.code().value()));
      }
      if (holder) {
        throw std::runtime_error(
            "the database file " + file + " is in use by another lumo (" + *holder +
            " holds its lock), through this path or another name of the file (a hard or "
            "symbolic link); stop that one first, or give this description a database file of "
            "its own (another dataDirectory or dbName)");
      }
    }
  } catch (...) {
    for (const Held& h : held_) ::close(h.fd);
    throw;
  }
}

DatabaseFileLocks::~DatabaseFileLocks() {
  for (const Held& h : held_) ::close(h.fd);
}

}  // namespace lumo::app
