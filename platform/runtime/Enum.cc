/*
 * Implements Enum's constructors, assignment and setters; each checks a name or index against the
 * shared name table and throws on a miss.
 */
#include "platform/runtime/Enum.h"

#include "platform/runtime/Errors.h"

namespace FLQ {

Enum::Enum(const Names& names, uint32 index) : names_(&names), index_(0) { setIndex(index); }

Enum::Enum(const Names& names, std::string_view name) : names_(&names), index_(0) {
  setValue(name);
}

Enum& Enum::operator=(const Enum& other) {
  // Values of another enumeration keep this table; only the index carries over.
  setIndex(other.index_);
  return *this;
}

void Enum::setValue(std::string_view name) {
  // A linear search in which the first matching name wins, so a duplicate name in the table always
  // yields its lower index.
  for (uint32 i = 0; i < names_->size(); ++i) {
    if ((*names_)[i] == name) {
      index_ = i;
      return;
    }
  }
  throw FLQRuntimeInvalidArgumentException("type mismatch: '" + std::string(name) +
                                           "' is not a value of this enumeration");
}

void Enum::setIndex(uint32 index) {
  // With three names, indexes 0 to 2 are accepted and 3 throws.
  if (index >= names_->size()) {
    throw FLQRuntimeInvalidArgumentException("type mismatch: enumeration index " +
                                             std::to_string(index) + " out of range");
  }
  index_ = index;
}

}  // namespace FLQ
