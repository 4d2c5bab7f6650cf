// Toolkit operator kind "FileSource": reads CSV notification lines (CsvReader.h) from a file on its
// own thread and submits one record per line, in file order.
//
// Runtime constants:
//   file     path, used as written (no name patterns); relative paths are under the data directory
//   type     type string of the records (a registered record type whose attributes notification
//            lines carry; otherwise construction fails)
//   format   "csv", the only format (optional)
//   hotFile  true: follow the file through HotFile, waiting at its end for appended lines until the
//            shutdown is requested; a file that does not exist yet is waited for, and so is a
//            regular file where the path names something else (a FIFO, a directory, a device:
//            logged once, never opened, so that the open cannot block). false (default): read it to
//            its end once.
//   maxLineBytes  the longest record line read, its line end not counted (default 1048576, at
//            least 1); comment lines are not limited
//
// A file that does not open (for a hot file: for another reason than not existing) fails the reader
// thread with FLQRuntimeFileSourceOperatorException carrying QDVMR5026E, also logged; nothing is
// submitted. A malformed line is traced (QDVMR5028E/QDVMR5029E), logged as QDVMR5155E with the
// tuple number, the path and the line's text, counted in nInvalidTuples and skipped; the records
// around it stand. So is a line longer than maxLineBytes (quoted by its first 200 bytes only; the
// rest is never held), and a line that a replaced or shrunk hot file left unfinished. A line cut
// short by the shutdown is submitted as read when it was cut in its last field and that field
// parsed, and dropped without a message otherwise. One window marker follows the last
// record, also when the shutdown came while waiting for the file; final markers by the runtime's
// rule.
//
// Metrics: nFilesOpened (1 once the file is open), nInvalidTuples, nWakeUps (waits of a hot file
// that a change of the file ended). One record object serves every
// line. The file is opened and closed by the reader thread alone, once.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/CsvReader.h"
#include "platform/runtime/Operator.h"

namespace FLQ {

class FileSource : public Operator {
 public:
  explicit FileSource(OperatorContext& context);
  ~FileSource() override;
  void process(uint32 thread_index) override;
  using Operator::process;

 private:
  void processOneFile(const std::string& path);
  // The open descriptor, or -1 when the shutdown came while waiting for the file to appear.
  int openInput(const std::string& path);
  void reportDropped(const CsvReader& reader, CsvReader::Status status, const std::string& path);
  void trace(int level, const std::string& text) const;
  void log(int level, const std::string& text) const;

  std::string path_;
  bool hot_file_ = false;
  uint32 max_line_bytes_ = CsvReader::kDefaultMaxLineBytes;
  std::unique_ptr<Tuple> record_;
  uint64 tuple_number_ = 0;
  Metric& files_opened_;
  Metric& invalid_tuples_;
  Metric& wake_ups_;
};

}  // namespace FLQ
