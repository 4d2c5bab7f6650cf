#include "app/ExclusiveFlock.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace lumo::app {
namespace {

// A refused lock is tried again at most this often when its holder ends meanwhile.
constexpr int kAttempts = 3;

// The process that holds an flock on the file `st` describes, as /proc/locks lists it
// ("1: FLOCK  ADVISORY  WRITE 4242 fd:01:1048577 0 EOF"); 0 when none does.
pid_t flockHolder(const struct stat& st) {
  char file[64];
  std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string id, kind, mode, access, pid, locked;
    fields >> id >> kind >> mode >> access >> pid >> locked;
    if (kind == "FLOCK" && locked == file) return static_cast<pid_t>(std::atol(pid.c_str()));
  }
  return 0;
}

}  // namespace

std::optional<std::string> lockExclusively(int fd) {
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return std::nullopt;
    if (errno != EWOULDBLOCK) throw std::system_error(errno, std::generic_category());
    struct stat st {};
    const pid_t pid = ::fstat(fd, &st) == 0 ? flockHolder(st) : 0;
    if (pid > 0) return processNamed(pid);
    // The holder may have ended between the refusal and the question who holds it.
  }
  return processNamed(0);
}

std::string processNamed(pid_t pid) {
  return pid > 0 ? "process " + std::to_string(pid) : "a process";
}

}  // namespace lumo::app
