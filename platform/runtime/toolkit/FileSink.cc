#include "platform/runtime/toolkit/FileSink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/runtime/CsvLine.h"
#include "platform/runtime/RuntimeMessages.h"

namespace FLQ {

std::string resolveDataPath(const ProcessingElement& pe, const std::string& path) {
  std::filesystem::path p(path);
  if (p.is_absolute()) return path;
  return (std::filesystem::path(pe.getDataDirectory()) / p).lexically_normal().string();
}

FileSink::FileSink(OperatorContext& context) : Operator(context) {
  path_ = resolveDataPath(getPE(), getRTC<rstring>("file"));
  if (hasRTC("flush")) initRTC("flush", flush_every_);
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ec);
  file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) {
    throw FLQRuntimeOperatorException(runtimeMessage("QDVMR5023E", {path_, std::strerror(errno)}),
                                      getName());
  }
  getCustomMetric("nFilesOpened").setValue(1);
}

FileSink::~FileSink() {
  if (file_) std::fclose(file_);
}

void FileSink::process(const Tuple& tuple, uint32) {
  AutoPortMutex lock(mutex_, *this);
  if (!file_) return;
  line_ = toCsvLine(tuple);
  line_ += '\n';
  if (std::fwrite(line_.data(), 1, line_.size(), file_) != line_.size()) {
    getCustomMetric("nTupleWriteErrors").incrementValue();
  }
  if (flush_every_ > 0 && ++since_flush_ >= flush_every_) {
    std::fflush(file_);
    since_flush_ = 0;
  }
}

void FileSink::process(const Punctuation&, uint32) {
  AutoPortMutex lock(mutex_, *this);
  if (file_) std::fflush(file_);
  since_flush_ = 0;
}

void FileSink::prepareToShutdown() {
  AutoPortMutex lock(mutex_, *this);
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
}

FLQ_REGISTER_OPERATOR("FileSink", FileSink);

}  // namespace FLQ
