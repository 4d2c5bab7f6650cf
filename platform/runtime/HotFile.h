// The hot-file device: delivers a file from its first byte and, at its end, waits for the bytes a
// writer appends, so that a file works as a one-way channel between two operators.
//
// Waiting uses inotify, a watch on the file for its writes and one on its folder for names that
// come and go (a file renamed over it), woken only by events of or naming the file (counted in
// `wakeUps`), with a poll every 100 ms as a safety net (and as the only mechanism where the folder
// cannot be watched). Writes to other files of the folder queue no event. At the end of what the
// file holds the device also checks the file:
//  - it shrank below the read offset (truncated in place): read again from byte 0;
//  - the path names another file (a restarted writer renamed a fresh file over it): the old file is
//    read to its end, then the new one from byte 0.
// Both are logged, and the first bytes read after either are marked as starting anew (startedAnew),
// so that the reader drops a line the old file left unfinished instead of completing it with the
// new file's bytes. A writer that truncates in place and writes past the read offset before the
// device looks is indistinguishable from one that appends; FileSink therefore makes its file fresh
// at start and appends at the end of whatever file its path names.
//
// Only a regular file is taken, opened so that the open cannot block: while the path names
// something else (a FIFO, a directory, a device) the device reads on in the file it has, and logs
// once for each such thing what it is.
//
// Used by one reader thread; close() may also be called by another thread once the reader thread
// has ended (the owner serialises the two).
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/runtime/CsvReader.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/RegularFile.h"

namespace FLQ {

class HotFile : public ByteSource {
 public:
  // Takes ownership of `fd`, open for reading on `path` at offset 0. `reader` names the log
  // records; `wakeUps` counts the waits that a change of the file ended.
  HotFile(ProcessingElement& pe, const Operator& reader, int fd, std::string path,
          Metric& wakeUps);
  ~HotFile() override;
  HotFile(const HotFile&) = delete;
  HotFile& operator=(const HotFile&) = delete;

  // At least one and at most `n` bytes that follow those delivered so far, waiting while there are
  // none; -1 once the shutdown of the processing element is requested. A failing read of the file
  // throws FLQRuntimeFileSourceOperatorException with the system's text.
  long read(char* buffer, std::size_t n) override;
  // True when the last read gave the first bytes of a replacing file or of a shrunk file read
  // again from its start.
  bool startedAnew() const override { return started_anew_; }
  // Closes the file and the watch; later calls do nothing.
  void close();
  bool isOpen() const { return fd_ >= 0; }

 private:
  bool restartIfShrunk();
  bool switchIfReplaced(char* buffer, std::size_t n, long& got);
  void refuse(const OpenedFile& file);
  void watchFile();
  void drainEvents();
  void waitForChange();
  bool eventsNameTheFile();
  void note(int level, const std::string& text) const;

  ProcessingElement& pe_;
  const Operator& reader_;
  std::string path_;
  std::string name_;
  int fd_;
  int notify_fd_ = -1;
  int file_watch_ = -1;  // on the file that fd_ reads
  dev_t device_ = 0;
  ino_t inode_ = 0;
  RefusedAtPath refused_;
  off_t offset_ = 0;
  bool started_anew_ = false;
  Metric& wake_ups_;
};

}  // namespace FLQ
