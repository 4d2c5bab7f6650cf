// Enumeration values of the runtime: an index into a shared table of names. Concrete enumerations
// derive from Enum, own one static name table, and offer static objects for their values.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/runtime/Types.h"

namespace FLQ {

class Enum {
 public:
  using Names = std::vector<std::string>;

  Enum(const Names& names, uint32 index);
  // Throws FLQRuntimeInvalidArgumentException (type mismatch) when `name` is not in the table.
  Enum(const Names& names, std::string_view name);
  Enum(const Enum&) = default;
  Enum& operator=(const Enum& other);
  virtual ~Enum() = default;

  virtual Enum* clone() const { return new Enum(*this); }

  uint32 getIndex() const { return index_; }
  const std::string& getValue() const { return (*names_)[index_]; }
  const Names& getNames() const { return *names_; }
  // Sets the value by name; throws as the name constructor does.
  void setValue(std::string_view name);
  void setIndex(uint32 index);

  friend bool operator==(const Enum& a, const Enum& b) { return a.index_ == b.index_; }
  friend auto operator<=>(const Enum& a, const Enum& b) { return a.index_ <=> b.index_; }

 private:
  const Names* names_;
  uint32 index_;
};

}  // namespace FLQ
