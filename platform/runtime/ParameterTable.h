// The parameter table of an operator: parameter name to the ordered list of its values, with the
// order of addition kept across names, as the runtime lists it (Operator::getParameters).
// A value added as secret (a database password) is held for the operator's own use, but its text
// form shows kRedactedParameter in its place.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

using ParameterValue = std::variant<std::string, bool, int32, uint32, int64, uint64, float64>;

inline constexpr const char* kRedactedParameter = "********";

// The text of one value: strings quoted, booleans true/false, numbers in decimal.
std::string parameterText(const ParameterValue& value);

class ParameterTable {
 public:
  struct Entry {
    std::string name;
    ParameterValue value;
    bool secret = false;
  };
  void add(const std::string& name, ParameterValue value, bool secret = false);
  const std::vector<Entry>& entries() const { return entries_; }
  // The values of `name` in the order they were added; empty when there is none.
  std::vector<ParameterValue> values(const std::string& name) const;
  // "name=value" for every entry in order, separated by ", ", secrets redacted.
  std::string toText() const;

 private:
  std::vector<Entry> entries_;
};

}  // namespace FLQ
