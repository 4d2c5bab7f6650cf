// Exceptions of the stream runtime. Each carries its text; the ones raised on behalf of an operator
// also name it. Start-up and configuration errors use these; bad outside input is logged and dropped
// by the operators and never reaches here.
#pragma once

#include <stdexcept>
#include <string>
#include <utility>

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
// A runtime constant whose text is no value of the form its operator reads it as (ConstantValue.h).
// what() is "OPERATOR: " and `text`; the fields let the host say it at the constant's line in the
// description.
class FLQRuntimeConstantException : public FLQRuntimeOperatorException {
 public:
  FLQRuntimeConstantException(const std::string& text, const std::string& operator_name,
                              std::string constant, std::string value, std::string expected)
      : FLQRuntimeOperatorException(text, operator_name), constant_(std::move(constant)),
        value_(std::move(value)), expected_(std::move(expected)) {}
  const std::string& constant() const { return constant_; }
  // The constant's text as the description gives it (empty for a secret constant's).
  const std::string& value() const { return value_; }
  // The form wanted, in the description's words ("a whole number").
  const std::string& expected() const { return expected_; }

 private:
  std::string constant_;
  std::string value_;
  std::string expected_;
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
