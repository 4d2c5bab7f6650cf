// Exceptions of the stream runtime. Each carries its text; the ones raised on behalf of an operator
// also name it. Start-up and configuration errors use these; bad outside input is logged and dropped
// by the operators and never reaches here.
#pragma once

#include <stdexcept>
#include <string>

namespace FLQ {

class FLQRuntimeException : public std::runtime_error {
 public:
  explicit FLQRuntimeException(const std::string& text, const std::string& context = "")
      : std::runtime_error(context.empty() ? text : context + ": " + text), context_(context) {}
  // The operator (or other component) on whose behalf the error was raised; may be empty.
  const std::string& getContext() const { return context_; }

 private:
  std::string context_;
};

class FLQRuntimeOperatorException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};
class FLQRuntimeInvalidArgumentException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};
class FLQRuntimeJavaOperatorException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};
class FLQRuntimeFileSourceOperatorException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};
// A start-up that a shutdown request ended while it waited (for another session's database lock):
// no failure, and nothing was accepted yet.
class FLQRuntimeStopDuringStartException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};
// List access outside its bounds.
class FLQRuntimeIndexOutOfBoundsException : public FLQRuntimeException {
  using FLQRuntimeException::FLQRuntimeException;
};

}  // namespace FLQ
