#include "platform/runtime/HotFile.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/runtime/Log.h"
#include "platform/runtime/RegularFile.h"

namespace FLQ {

namespace {
constexpr int kSafetyPollMs = 100;
}

HotFile::HotFile(ProcessingElement& pe, const Operator& reader, int fd, std::string path,
                 Metric& wake_ups)
    : pe_(pe),
      reader_(reader),
      path_(std::move(path)),
      name_(std::filesystem::path(path_).filename().string()),
      fd_(fd),
      wake_ups_(wake_ups) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0) {
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  std::string folder = std::filesystem::path(path_).parent_path().string();
  if (folder.empty()) folder = ".";
  notify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  // The folder only for names that come and go: with its writes watched too, the kernel would
  // queue an event for every page that a database beside the file writes.
  if (notify_fd_ >= 0 &&
      ::inotify_add_watch(notify_fd_, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_DELETE) < 0) {
    ::close(notify_fd_);
    notify_fd_ = -1;
  }
  watchFile();
}

// The file's own writes, on the file that the path names now.
void HotFile::watchFile() {
  if (notify_fd_ < 0) return;
  if (file_watch_ >= 0) ::inotify_rm_watch(notify_fd_, file_watch_);
  file_watch_ =
      ::inotify_add_watch(notify_fd_, path_.c_str(), IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB);
}

HotFile::~HotFile() { close(); }

void HotFile::close() {
  if (fd_ >= 0) ::close(fd_);
  if (notify_fd_ >= 0) ::close(notify_fd_);
  fd_ = -1;
  notify_fd_ = -1;
}

// Events are drained before the last read that finds nothing, so a change after that read still
// wakes the poll.
long HotFile::read(char* buffer, std::size_t n) {
  bool drained = false;
  started_anew_ = false;
  while (true) {
    if (pe_.getShutdownRequested() || fd_ < 0) return -1;
    ssize_t got = ::read(fd_, buffer, n);
    if (got > 0) {
      offset_ += got;
      return got;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      throw FLQRuntimeFileSourceOperatorException(
          "reading " + path_ + " failed: " + std::strerror(errno), reader_.getName());
    }
    if (!drained) {
      drainEvents();
      drained = true;
      continue;
    }
    long more = 0;
    if (restartIfShrunk() || switchIfReplaced(buffer, n, more)) {
      if (more > 0) return more;
      started_anew_ = true;
      drained = false;
      continue;
    }
    waitForChange();
    drained = false;
  }
}

bool HotFile::restartIfShrunk() {
  struct stat st {};
  if (::fstat(fd_, &st) != 0 || st.st_size >= offset_) return false;
  note(L_INFO, "The file " + path_ + " shrank to " + std::to_string(st.st_size) +
                   " bytes below the read offset " + std::to_string(offset_) +
                   "; reading it again from the start.");
  ::lseek(fd_, 0, SEEK_SET);
  offset_ = 0;
  return true;
}

// True when the device moved to another file, or when the old one turned out to hold more bytes
// (then placed in `buffer`, their number in `got`). Only a regular file is taken: a FIFO put at
// the path would hold a plain open() until some process writes to it, and with it the reader
// thread and the shutdown that waits for it.
bool HotFile::switchIfReplaced(char* buffer, std::size_t n, long& got) {
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0 || (st.st_dev == device_ && st.st_ino == inode_)) {
    return false;
  }
  // The old file to its very end first: its writer may have flushed once more before stopping.
  ssize_t more = ::read(fd_, buffer, n);
  if (more > 0) {
    offset_ += more;
    got = more;
    return true;
  }
  const OpenedFile file = openRegularFile(path_, O_RDONLY);
  if (file.fd < 0) {
    if (!file.kind.empty()) refuse(file);
    return false;
  }
  note(L_INFO, "The file " + path_ + " was replaced; the old file was read to its end (" +
                   std::to_string(offset_) + " bytes), the new one is read from the start.");
  ::close(fd_);
  fd_ = file.fd;
  device_ = file.device;
  inode_ = file.inode;
  refused_.clear();
  offset_ = 0;
  watchFile();
  return true;
}

// Said once for each thing put at the path, not at every poll.
void HotFile::refuse(const OpenedFile& file) {
  if (!refused_.isNew(file)) return;
  note(L_ERROR, "The file " + path_ + " is " + file.kind +
                    ", not a regular file; the file read so far is read on until a regular file "
                    "is at the path.");
}

void HotFile::drainEvents() {
  if (notify_fd_ < 0) return;
  alignas(struct inotify_event) char events[4096];
  while (::read(notify_fd_, events, sizeof events) > 0) {
  }
}

// Only events of the file or naming it wake the reader: the folder's names that come and go
// concern every file in it.
void HotFile::waitForChange() {
  if (notify_fd_ < 0) {
    pe_.blockUntilShutdownRequest(kSafetyPollMs / 1000.0);
    return;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kSafetyPollMs);
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    struct pollfd p {
      notify_fd_, POLLIN, 0
    };
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    if (eventsNameTheFile()) {
      wake_ups_.incrementValue();
      return;
    }
  }
}

// Reads the pending events; true when one names the file, or when events were lost.
bool HotFile::eventsNameTheFile() {
  alignas(struct inotify_event) char events[4096];
  bool named = false;
  ssize_t got = 0;
  while ((got = ::read(notify_fd_, events, sizeof events)) > 0) {
    for (ssize_t at = 0; at < got;) {
      const auto* e = reinterpret_cast<const struct inotify_event*>(events + at);
      if ((e->mask & IN_Q_OVERFLOW) || (e->wd == file_watch_ && e->len == 0) ||
          (e->len > 0 && name_ == e->name)) {
        named = true;
      }
      at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
    }
  }
  return named;
}

void HotFile::note(int level, const std::string& text) const {
  write_log(level, flqAppLogAspect("flq_operator"), reader_.getName(), __FILE__, __LINE__, text);
}

}  // namespace FLQ
