// The forms a runtime constant's text may be asked to have, in the description's words, and the
// ranges a number may be bounded to. OperatorContext::convertRTC converts and refuses by these.
#pragma once

#include <cctype>
#include <limits>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"
#include "platform/runtime/ValueTraits.h"

namespace FLQ {

// The values a number constant may take: from `min` (or above it, when `above_min`) to `max`.
template <class T>
struct ConstantRange {
  T min = std::numeric_limits<T>::lowest();
  T max = std::numeric_limits<T>::max();
  bool above_min = false;
  // False for NaN.
  bool contains(T v) const { return (above_min ? v > min : v >= min) && v <= max; }
};

namespace detail {
template <class T>
std::string numberText(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    // A whole bound reads as one ("100000", not "1e+05"); others in the shortest text that reads
    // back, "0.5" rather than "0.500000".
    if (v > -1e15 && v < 1e15 && v == static_cast<T>(static_cast<long long>(v))) {
      return std::to_string(static_cast<long long>(v));
    }
    return toText(v);
  } else {
    return std::to_string(v);
  }
}
}  // namespace detail

// The form of a number within `range`: "a whole number from 1 to 2147483647", "a whole number,
// 1 or more" (a 64-bit bound is left unsaid), "a number from 0 to 86400", "a number, 0 or more",
// "a number above 0", "a number" (no bound but the type's; NaN is outside every range).
template <class T>
std::string expectedForm(const ConstantRange<T>& range) {
  static_assert(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>);
  const std::string kind = std::is_integral_v<T> ? "a whole number" : "a number";
  const bool open_max =
      range.max == std::numeric_limits<T>::max() && (std::is_floating_point_v<T> || sizeof(T) == 8);
  if (std::is_signed_v<T> && !range.above_min && range.min == std::numeric_limits<T>::lowest() &&
      open_max) {
    return kind;  // a float64 or int64 bounded only by its type
  }
  const std::string min = detail::numberText(range.min);
  if (range.above_min) {
    return kind + " above " + min + (open_max ? "" : ", up to " + detail::numberText(range.max));
  }
  if (open_max) return kind + ", " + min + " or more";
  return kind + " from " + min + " to " + detail::numberText(range.max);
}

// The form a text must have to convert to T, as a description's reader would say it: "a whole
// number" (with its range below 64 bits), "a number", "true or false", "a text, or a quoted one
// with valid escapes", else "a value of type TYPE".
template <class T>
std::string expectedForm() {
  if constexpr (std::is_same_v<T, bool>) {
    return "true or false";
  } else if constexpr (std::is_arithmetic_v<T>) {
    return expectedForm(ConstantRange<T>{});  // "a whole number", "a whole number, 0 or more"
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

}  // namespace FLQ
