// etaFused::KeyTable: the small numbers the fusion gives dated journey and journey pattern
// references, so that its records hold and compare a number instead of a string.
//
// A reference gets a number on first sight (id); while some holder keeps the number, the same
// reference gets the same number and no other reference gets it, so two numbers are equal exactly
// when their references are. The holders say which numbers they still keep at each sweep
// (keep, then sweep); every number not kept is freed and given again to a later reference, so the
// table holds the references in use plus those met since the last sweep, however long it runs.
//
// Not thread-safe: the fusion calls it under its lock.
#pragma once

#include <cstddef>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace etaFused {

class KeyTable {
 public:
  using Id = FLQ::uint32;

  // The number of `ref`, given now when it has none.
  Id id(const FLQ::ustring& ref);
  // The number of `ref`, or none when it has none.
  std::optional<Id> find(const FLQ::ustring& ref) const;

  // Marks `id` as still held until the next sweep. REQUIRES: id was given and not freed since.
  void keep(Id id) { kept_[id] = true; }
  // Frees every number not kept since the last sweep.
  void sweep();

  // The references that hold a number.
  std::size_t size() const { return ids_.size(); }

 private:
  std::unordered_map<FLQ::ustring, Id> ids_;
  std::vector<bool> kept_;  // by number; sized to the highest number given
  std::vector<Id> free_;
};

}  // namespace etaFused
