// Runtime constants converted from their text: the value, or an error that the host can say at the
// constant's line in the description, in the description's words.
#pragma once

#include <cctype>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Cast.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"
#include "platform/runtime/ValueTraits.h"

namespace FLQ {

// The form a text must have to convert to T, as a description's reader would say it: "a whole
// number" (with its range below 64 bits), "a number", "true or false", "a text, or a quoted one
// with valid escapes", else "a value of type TYPE".
template <class T>
std::string expectedForm() {
  if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (std::is_integral_v<T> && sizeof(T) < 8) {
    return "a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
  } else if constexpr (std::is_integral_v<T>) {
    return std::is_signed_v<T> ? "a whole number" : "a whole number, 0 or more";
  } else if constexpr (std::is_floating_point_v<T>) {
    return "a number";
  } else if constexpr (std::is_same_v<T, rstring> || std::is_same_v<T, ustring>) {
    return "a text, or a quoted one with valid escapes";
  } else {
    return "a value of type " + ValueTraits<T>::typeName();
  }
}

// A runtime constant is secret when its name contains "password" in any letter case (dbPassword,
// dbPasswordFile). No error text quotes the value of a secret constant.
inline bool isSecretRTC(const std::string& name) {
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("password") != std::string::npos;
}

// `text`, the runtime constant `name` of operator `operator_name`, converted with flq_cast. A text
// that is no T throws FLQRuntimeConstantException whose text, after the operator's name, is
// "runtime constant 'NAME': " and the cast's message (QDVMR5057E); for a secret constant
// neither text nor exception holds the value.
template <class T>
T constantValue(const std::string& operator_name, const std::string& name, std::string_view text) {
  try {
    return flq_cast<T>(text);
  } catch (const FLQRuntimeException& e) {
    const bool secret = isSecretRTC(name);
    throw FLQRuntimeConstantException(
        "runtime constant '" + name +
            "': " + (secret ? "not " + expectedForm<T>() + " (its value is not shown)" : e.what()),
        operator_name, name, secret ? "" : std::string(text), expectedForm<T>());
  }
}

}  // namespace FLQ
