// Deployment settings that hold a number or a switch as text. They are converted once, when the
// operator is constructed, so that a bad value stops the start-up instead of every record.
#pragma once

#include <string>

#include "platform/runtime/Cast.h"
#include "platform/runtime/Operator.h"

namespace siriHandler {

// The value of text setting `name` of the operator of `context`, converted to T with the runtime's
// conversion (a quoted text loses its quotes first). A missing or empty setting or a text that is
// not a T throws FLQRuntimeOperatorException naming the operator and the setting.
template <class T>
T textSetting(const FLQ::OperatorContext& context, const std::string& name) {
  const std::string* text = context.findRTC(name);
  if (text == nullptr) {
    throw FLQ::FLQRuntimeOperatorException("missing runtime constant '" + name + "'",
                                           context.getName());
  }
  std::string value = *text;
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    value = value.substr(1, value.size() - 2);
  }
  // The runtime reads an empty text as 0; a setting left empty is a mistake, not a 0.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    throw FLQ::FLQRuntimeOperatorException("runtime constant '" + name + "' is empty",
                                           context.getName());
  }
  try {
    return FLQ::flq_cast<T>(value);
  } catch (const FLQ::FLQRuntimeException& e) {
    throw FLQ::FLQRuntimeConstantException("runtime constant '" + name + "' is not a valid " +
                                               FLQ::ValueTraits<T>::typeName() + ": " + e.what(),
                                           context.getName(), name, *text,
                                           FLQ::expectedForm<T>());
  }
}

}  // namespace siriHandler
