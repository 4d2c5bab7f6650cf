/*
 * Keeps named parameter values in the order they were added, duplicate names included, and renders
 * them as one line of text: each entry becomes name=value, entries are joined by ", ", and secret
 * entries show only the redacted marker.
 */
#include "platform/hosted/ParameterTable.h"

#include "platform/database/Secret.h"
#include "platform/runtime/Serialization.h"

namespace FLQ::JNI {

std::string parameterText(const ParameterValue& value) {
  if (const auto* s = std::get_if<std::string>(&value)) {
    std::string out;
    writeQuoted(out, *s);
    return out;
  }
  if (const auto* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
  return std::to_string(std::get<int32>(value));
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
    // The separator goes before every entry but the first, so an empty table gives an empty
    // string.
    if (!out.empty()) out += ", ";
    out += e.name + "=" +
           (e.secret ? std::string(lumo::database::Secret::kRedacted) : parameterText(e.value));
  }
  return out;
}

}  // namespace FLQ::JNI
