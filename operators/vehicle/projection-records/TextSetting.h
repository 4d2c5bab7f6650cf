// Deployment settings that hold a number or a switch as text. They are converted once, when the
// operator is constructed, so that a bad value stops the start-up instead of every record.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Operator.h"

namespace siriHandler {

// The value of text setting `name` of the operator of `context` within `range`, converted as
// OperatorContext::convertRTC does (a text in double quotes loses them first). A missing setting
// throws FLQRuntimeOperatorException naming the operator and the setting; an empty one, a text
// that is not a T or a value out of range is refused through OperatorContext::refuseRTC.
template <class T>
T textSetting(const FLQ::OperatorContext& context, const std::string& name,
              const FLQ::ConstantRange<T>& range = {}) {
  const std::string* text = context.findRTC(name);
  if (text == nullptr) {
    throw FLQ::FLQRuntimeOperatorException("missing runtime constant '" + name + "'",
                                           context.getName());
  }
  std::string_view value = *text;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  if constexpr (std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) {
    return context.convertRTC<T>(name, value, range);
  } else {
    return context.convertRTC<T>(name, value);
  }
}

}  // namespace siriHandler
