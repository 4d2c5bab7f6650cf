// Captures the application log for the lifetime of the object, with every level written (ZWLogV
// writes only at the trace log level).
#pragma once

#include <string>
#include <vector>

#include "platform/runtime/Log.h"

class LogCapture {
 public:
  LogCapture()
      : max_level_(FLQ::logger_max_level.load()),
        level_(FLQ::logger_level.load()),
        previous_(
            FLQ::setLogHandler([this](const FLQ::LogRecord& r) { texts_.push_back(r.text); })) {
    FLQ::logger_max_level = FLQ::L_TRACE;
    FLQ::logger_level = FLQ::L_TRACE;
  }
  ~LogCapture() {
    FLQ::setLogHandler(previous_);
    FLQ::logger_max_level = max_level_;
    FLQ::logger_level = level_;
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& texts() const { return texts_; }
  void clear() { texts_.clear(); }

 private:
  int max_level_;
  int level_;
  FLQ::LogHandler previous_;
  std::vector<std::string> texts_;
};
