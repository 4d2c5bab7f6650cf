// The set-up of one hosted operator: its entries in the order they were set, "[kind]" first and
// the "[inputPortLogic].N" entries last, as the hosted class reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/runtime/ParameterTable.h"

namespace FLQ {
class Operator;
}

namespace FLQ::JNI {

class OpSetup {
 public:
  struct Entry {
    std::string name;
    ParameterValue value;
  };
  explicit OpSetup(Operator& op) : op_(&op) {}
  Operator& getOperator() const { return *op_; }
  void set(const std::string& name, ParameterValue value) {
    entries_.push_back({name, std::move(value)});
  }
  const std::vector<Entry>& entries() const { return entries_; }
  // The first value of `name` of type T, or nothing.
  template <class T>
  std::optional<T> get(const std::string& name) const {
    for (const Entry& e : entries_) {
      if (e.name == name) {
        if (const T* v = std::get_if<T>(&e.value)) return *v;
      }
    }
    return std::nullopt;
  }

 private:
  Operator* op_;
  std::vector<Entry> entries_;
};

}  // namespace FLQ::JNI
