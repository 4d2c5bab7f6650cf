/*
 * Entries sit in one vector in the order they were added, so values() scans it for a name and
 * toText() walks it once, putting kRedactedParameter in place of a secret entry's text without
 * calling parameterText on it.
 */
#include "platform/runtime/ParameterTable.h"

#include <sstream>

#include "platform/runtime/Serialization.h"

namespace FLQ {

std::string parameterText(const ParameterValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) {
          std::string out;
          writeQuoted(out, v);
          return out;
        } else if constexpr (std::is_same_v<V, bool>) {
          return v ? "true" : "false";
        } else if constexpr (std::is_floating_point_v<V>) {
          std::ostringstream out;
          // Seventeen significant digits keep a float64's exact value: 0.1 prints as
          // 0.10000000000000001, not 0.1.
          out.precision(17);
          out << v;
          return out.str();
        } else {
          return std::to_string(v);
        }
      },
      value);
}

void ParameterTable::add(const std::string& name, ParameterValue value, bool secret) {
  entries_.push_back({name, std::move(value), secret});
}

std::vector<ParameterValue> ParameterTable::values(const std::string& name) const {
  std::vector<ParameterValue> out;
  for (const Entry& e : entries_) {
    if (e.name == name) out.push_back(e.value);
  }
  return out;
}

std::string ParameterTable::toText() const {
  std::string out;
  for (const Entry& e : entries_) {
    // The separator goes before every entry but the first; an empty table gives an empty string.
    if (!out.empty()) out += ", ";
    out += e.name + "=" + (e.secret ? std::string(kRedactedParameter) : parameterText(e.value));
  }
  return out;
}

}  // namespace FLQ
