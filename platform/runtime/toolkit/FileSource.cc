#include "platform/runtime/toolkit/FileSource.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/runtime/CsvLine.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/toolkit/FileSink.h"

namespace FLQ {

FileSource::FileSource(OperatorContext& context) : Operator(context) {
  path_ = resolveDataPath(getPE(), getRTC<rstring>("file"));
  std::string type = getRTC<rstring>("type");
  const TupleDescriptor* descriptor = TupleRegistry::instance().find(type);
  if (descriptor == nullptr) {
    throw FLQRuntimeOperatorException("runtime constant 'type': no record type " + type, getName());
  }
  record_ = descriptor->create();
  createThreads(1);
}

void FileSource::process(uint32) {
  std::ifstream in(path_);
  if (!in) {
    std::string text = runtimeMessage("QDVMR5026E", {path_, std::strerror(errno)});
    write_appmsg(T_ERROR, flqAppTrcAspect("flq_operator"), getName(), "FileSource", __LINE__, text);
    throw FLQRuntimeFileSourceOperatorException(text, getName());
  }
  getCustomMetric("nFilesOpened").setValue(1);
  std::string line;
  uint64 number = 0;
  while (!getShutdownRequested() && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    ++number;
    try {
      fromCsvLine(line, *record_);
    } catch (const FLQRuntimeException& e) {
      getCustomMetric("nInvalidTuples").incrementValue();
      std::string text = runtimeMessage(
          "QDVMR5028E", {record_->getTypeString(), std::to_string(number)});
      write_appmsg(T_ERROR, flqAppTrcAspect("flq_operator"), getName(), "FileSource", __LINE__,
                   text + " " + e.what());
      throw FLQRuntimeFileSourceOperatorException(text, getName());
    }
    submit(*record_, 0);
  }
  submit(Punctuation::WindowMarker, 0);
}

FLQ_REGISTER_OPERATOR("FileSource", FileSource);

}  // namespace FLQ
