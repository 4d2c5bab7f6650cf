// Conversion of deployment texts to values. A text that is not a whole value of the wanted type
// raises FLQRuntimeInvalidArgumentException carrying QDVMR5057E.
#pragma once

#include <string>
#include <string_view>

#include "platform/runtime/Errors.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/ValueTraits.h"

namespace FLQ {

template <class T>
T flq_cast(std::string_view text) {
  try {
    return fromText<T>(text);
  } catch (const FLQRuntimeInvalidArgumentException&) {
    throw FLQRuntimeInvalidArgumentException(
        runtimeMessage("QDVMR5057E", {std::string(text), ValueTraits<T>::typeName()}));
  }
}

}  // namespace FLQ
