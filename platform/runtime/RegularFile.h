// Opening a file that the runtime follows (the clock file, a hot notification file) without ever
// blocking. A FIFO put at its path holds a plain open() until some process opens it for writing,
// and the thread that opens it, and anything waiting on that thread, with it; a folder or a device
// is no file to follow either. Only regular files are opened.
#pragma once

#include <sys/types.h>

#include <string>

namespace FLQ {

// How a log line names what `mode` (st_mode) says a path is: "a FIFO", "a directory", "a character
// device", "a block device", "a socket"; "" for a regular file.
std::string nonRegularKind(mode_t mode);

struct OpenedFile {
  int fd = -1;       // open on a regular file (the caller closes it), or -1
  int error = 0;     // errno when the path could not be looked at or opened; 0 otherwise
  std::string kind;  // nonRegularKind() of what the path names when that is no regular file
  dev_t device = 0;  // the identity of what the path names, also when refused
  ino_t inode = 0;
};

// Opens `path` with `flags` (O_RDONLY, or O_WRONLY with O_CREAT and a `mode` for a file to be made)
// when it names a regular file, or none and O_CREAT is given. What the path names is looked at
// first (stat), so that a FIFO or a device is never opened; the open itself cannot block
// (O_NONBLOCK, which changes nothing for a regular file) and what it opened is looked at again, in
// case the path changed in between. Any thread.
OpenedFile openRegularFile(const std::string& path, int flags, mode_t mode = 0);

// What a follower last refused at its path, so that each thing put there is said once, not at
// every look. Used by one thread.
class RefusedAtPath {
 public:
  // True the first time `file` (refused) names this thing.
  bool isNew(const OpenedFile& file) {
    if (file.device == device_ && file.inode == inode_) return false;
    device_ = file.device;
    inode_ = file.inode;
    return true;
  }
  // A regular file is back: what comes next is new again.
  void clear() {
    device_ = 0;
    inode_ = 0;
  }

 private:
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace FLQ
