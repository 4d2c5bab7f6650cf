// Toolkit operator kind "FileSink": writes each record it receives as one CSV line (CsvLine.h) to a
// file created anew at construction.
//
// Runtime constants:
//   file                path or name pattern, expanded once at construction: "{id}" becomes 0,
//                       "{localtime:FMT}" and "{gmtime:FMT}" the runtime clock's time formatted by
//                       strftime FMT (QDVMR5174E without the closing brace, QDVMR5175E when the
//                       name comes out empty); a relative result is taken under the data directory
//                       (folders are created)
//   format              "csv", the only format (optional)
//   flush               write the lines out after every N records; 0 or absent: no count-down
//   flushOnPunctuation  write the lines out at every window and final marker (default true); the
//                       count-down restarts there
// Readers expand no patterns, so a reader's `file` must be the expanded path.
//
// The file is made fresh (created beside the path and renamed over it, permissions 0666 less the
// umask) so that a reader following the old file sees a replaced file rather than a truncated one
// that might look appended to; a path that is no regular file (a pipe) is opened and truncated in
// place. A file that does not open fails construction with QDVMR5023E. Nothing is forced to disk.
//
// Lines always go to the end of the file that the path names, so that none written after another
// process touched the file is lost or hidden from a reader: the file is written in append mode
// (lines appended by others stay, a truncated file gets no hole), and before each write-out the
// path is checked; when it names another file (moved over it) or none (removed), the writer
// appends to that file, created if missing, and logs the change. If that open fails, the lines
// wait as for a failing write. Only a regular file is followed, opened so that the open cannot
// block: while the path names something else (a FIFO, a directory, a device) lines go on to the
// file written so far, where a reader following the path reads on too, and that is logged once
// for each such thing.
//
// Lines are formatted whole into the writer's buffer (written out at 4,096 bytes, at the
// count-down, at punctuation and at shutdown), so no line is ever cut by an error. A failing write
// keeps the unwritten lines and retries them at the next record, punctuation and shutdown; the
// first failure is logged (QDVMR5157E with the path and the system's text) and so is the recovery.
// While writes fail and more than 1 MiB waits, new records are dropped, logged once and counted in
// nTupleWriteErrors. SIGPIPE is ignored for the whole process, so a pipe whose reader has gone is a
// write error.
//
// Metrics: nFilesOpened (1 once the file is open, one more per file followed after the path
// changed), nTupleWriteErrors (records dropped).
// One input port; handlers and prepareToShutdown hold the operator's mutex whatever the threading.
// After prepareToShutdown (lines written out, file closed) input is ignored.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "platform/runtime/Operator.h"
#include "platform/runtime/RegularFile.h"

namespace FLQ {

// The system calls FileSink makes, replaceable so that tests can make them fail.
struct FileSinkCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* data, std::size_t n);
};
// Installs `calls` for every FileSink of the process and returns the previous set; nullptr
// restores the system's. Not to be called while a FileSink runs.
const FileSinkCalls* setFileSinkCalls(const FileSinkCalls* calls);

class FileSink : public Operator {
 public:
  explicit FileSink(OperatorContext& context);
  ~FileSink() override;
  void process(const Tuple& tuple, uint32 port) override;
  void process(const Punctuation& punct, uint32 port) override;
  void prepareToShutdown() override;
  using Operator::process;

 private:
  std::string expandPattern();
  void openFile();
  void adopt(int fd);
  // 0 once fd_ is the file that the path names (followed if need be), else the open's errno.
  int followPath();
  // Writes out the buffer, keeping what does not go; logs the first failure and the recovery.
  void writeOut();
  void trace(int level, const std::string& text) const;
  void log(int level, const std::string& text) const;

  Mutex mutex_;
  bool shutdown_ = false;
  std::string pattern_;
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;  // of the file fd_ is open on
  ino_t inode_ = 0;
  RefusedAtPath refused_;  // what the path named when last found to be no regular file
  uint32 file_generation_ = 0;
  uint64 flush_count_ = 0;
  uint64 tuples_until_flush_ = 0;
  bool flush_on_punctuation_ = true;
  std::string buffer_;  // whole lines not yet written
  bool failing_ = false;
  uint64 dropped_ = 0;  // records dropped since writes began to fail
  Metric& files_opened_;
  Metric& write_errors_;
};

// Resolves a file setting: absolute paths stay, relative ones are taken under the data directory.
std::string resolveDataPath(const ProcessingElement& pe, const std::string& path);

}  // namespace FLQ
