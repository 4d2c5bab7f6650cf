#include "app/DataFolderLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace lumo::app {
namespace {

flock wholeFile(short type) {
  flock lock{};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;  // l_start 0 and l_len 0: the whole file
  return lock;
}

}  // namespace

DataFolderLock::DataFolderLock(const std::string& given) {
  // Said as a whole path: the description names it relative to its own folder.
  const std::string folder = std::filesystem::absolute(given).lexically_normal().string();
  const std::string path = folder + "/" + kFileName;
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    throw std::runtime_error("cannot lock the data folder " + folder + ": cannot open " + path +
                             ": " + std::strerror(errno));
  }
  // The holder may end between the refused lock and the question who holds it: then try again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    flock lock = wholeFile(F_WRLCK);
    if (::fcntl(fd_, F_SETLK, &lock) == 0) return;
    const int error = errno;
    if (error != EACCES && error != EAGAIN) {
      ::close(fd_);
      throw std::runtime_error("cannot lock the data folder " + folder + " (" + path +
                               "): " + std::strerror(error));
    }
    flock holder = wholeFile(F_WRLCK);
    if (::fcntl(fd_, F_GETLK, &holder) == 0 && holder.l_type == F_UNLCK) continue;
    ::close(fd_);
    const std::string who =
        holder.l_pid > 0 ? "process " + std::to_string(holder.l_pid) : "a process";
    throw std::runtime_error("the data folder " + folder + " is in use by another lumo (" + who +
                             " holds " + path +
                             "); stop that one first, or give this description another "
                             "dataDirectory");
  }
  ::close(fd_);
  throw std::runtime_error("cannot lock the data folder " + folder + " (" + path +
                           "): its holder changed three times while lumo asked");
}

DataFolderLock::~DataFolderLock() { ::close(fd_); }

}  // namespace lumo::app
