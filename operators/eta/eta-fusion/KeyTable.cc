/*
 * id hands out a freed number before it grows the table. sweep drops every reference whose number
 * was not kept and clears all marks for the next round.
 */
#include "operators/eta/eta-fusion/KeyTable.h"

namespace etaFused {

KeyTable::Id KeyTable::id(const FLQ::ustring& ref) {
  // One lookup both finds an existing number and reserves the entry for a new one.
  auto [it, inserted] = ids_.try_emplace(ref, 0);
  if (!inserted) return it->second;
  if (free_.empty()) {
    it->second = static_cast<Id>(kept_.size());
    kept_.push_back(false);
  } else {
    it->second = free_.back();
    free_.pop_back();
  }
  return it->second;
}

std::optional<KeyTable::Id> KeyTable::find(const FLQ::ustring& ref) const {
  auto it = ids_.find(ref);
  if (it == ids_.end()) return std::nullopt;
  return it->second;
}

void KeyTable::sweep() {
  for (auto it = ids_.begin(); it != ids_.end();) {
    if (kept_[it->second]) {
      ++it;
      continue;
    }
    free_.push_back(it->second);
    it = ids_.erase(it);
  }
  kept_.assign(kept_.size(), false);
}

}  // namespace etaFused
