// Toolkit operator kind "FileSink": writes each record it receives as one CSV line (CsvLine.h) to a
// file opened with truncation at construction.
//
// Runtime constants:
//   file   path; relative paths are under the application's data directory (folders are created)
//   flush  write the buffer out after every N records; 0 or absent: only at punctuation
// One input port. Every window and final marker flushes. A file that does not open fails
// construction with QDVMR5023E.
#pragma once

#include <cstdio>
#include <string>

#include "platform/runtime/Operator.h"

namespace FLQ {

class FileSink : public Operator {
 public:
  explicit FileSink(OperatorContext& context);
  ~FileSink() override;
  void process(const Tuple& tuple, uint32 port) override;
  void process(const Punctuation& punct, uint32 port) override;
  void prepareToShutdown() override;
  using Operator::process;

 private:
  Mutex mutex_;
  std::FILE* file_ = nullptr;
  std::string path_;
  uint32 flush_every_ = 0;
  uint32 since_flush_ = 0;
  std::string line_;
};

// Resolves a file setting: absolute paths stay, relative ones are taken under the data directory.
std::string resolveDataPath(const ProcessingElement& pe, const std::string& path);

}  // namespace FLQ
