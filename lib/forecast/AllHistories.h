// The trajectory histories of one journey pattern, one History per vehicle category, created by
// the first trajectory stored for the category. Owns them. Not thread-safe: the caller serialises
// every call into the forecast library.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/forecast/Category.h"
#include "lib/forecast/History.h"

class AllHistories {
 public:
  AllHistories() = default;
  AllHistories(const AllHistories&) = delete;
  AllHistories& operator=(const AllHistories&) = delete;

  // Settings of every history created later. strategy "random" or "ring". Throws
  // std::invalid_argument for a max_size of 0 (nothing stored) or another strategy name (the
  // max_size is then stored, the strategy unchanged).
  void initialize(unsigned max_size, const std::string& strategy);

  // The category's history, or null; never inserts.
  const History* operator[](category_t category) const;

  // Adds the trajectory to the category's history, creating the history on first use.
  void push_back(category_t category, const std::vector<int>& trajectory);

  // True when some history holds a trajectory.
  bool is_initialized() const;
  // Entries of trajectory 0 of the lowest category holding one; 0 when none.
  unsigned length() const;
  // True when every stored trajectory has `length` entries.
  bool is_compatible(unsigned length) const;

  void remove_all_histories() { _history.clear(); }

 private:
  std::map<category_t, std::unique_ptr<History>> _history;
  unsigned _max_size = 0;
  History::Replace _strategy = History::random;
};
