// Toolkit operator kind "FileSource": reads a CSV file (CsvLine.h) once, from its own thread, and
// submits one record per line.
//
// Runtime constants:
//   file  path; relative paths are under the application's data directory
//   type  type string of the records (a registered record type)
// Blank lines and lines whose first non-blank character is '#' are skipped. A file that does not
// open (QDVMR5026E) or a line that does not read (QDVMR5028E, with the record's number) stops the
// reader with FLQRuntimeFileSourceOperatorException; the records before it stand. One output port;
// a window marker after the last record, then final markers by the runtime's rule.
#pragma once

#include <memory>
#include <string>

#include "platform/runtime/Operator.h"

namespace FLQ {

class FileSource : public Operator {
 public:
  explicit FileSource(OperatorContext& context);
  void process(uint32 thread_index) override;
  using Operator::process;

 private:
  std::string path_;
  std::unique_ptr<Tuple> record_;
};

}  // namespace FLQ
