/*
 * Implements the per-category history registry. initialize fixes the size and replacement strategy
 * that push_back hands to each History it builds later, so histories created before a second
 * initialize keep their old settings. The three queries scan the map in ascending category order.
 */
#include "lib/forecast/AllHistories.h"

#include <stdexcept>

void AllHistories::initialize(unsigned max_size, const std::string& strategy) {
  // A full history of size 0 would have no slot to overwrite.
  if (max_size == 0) {
    throw std::invalid_argument("Maximum history size must be at least 1.");
  }
  _max_size = max_size;
  if (strategy == "random") {
    _strategy = History::random;
  } else if (strategy == "ring") {
    _strategy = History::ring;
  } else {
    throw std::invalid_argument("Replacement strategy " + strategy +
                                " hasn't been implemented yet.");
  }
}

const History* AllHistories::operator[](category_t category) const {
  const auto found = _history.find(category);
  return found == _history.end() ? nullptr : found->second.get();
}

void AllHistories::push_back(category_t category, const std::vector<int>& trajectory) {
  // For a new category, map operator[] inserts an empty pointer here, which the next line fills
  // before any use.
  std::unique_ptr<History>& history = _history[category];
  if (!history) history = std::make_unique<History>(_max_size, _strategy);
  history->push_back(trajectory);
}

bool AllHistories::is_initialized() const {
  // A category whose history holds nothing is skipped, so an entry alone does not count as
  // initialized.
  for (const auto& [category, history] : _history) {
    if (history->size() > 0) return true;
  }
  return false;
}

unsigned AllHistories::length() const {
  for (const auto& [category, history] : _history) {
    // The length comes only from the first non-empty history; the other categories are not
    // compared here, which is what is_compatible does.
    if (history->size() > 0) return history->length();
  }
  return 0;
}

bool AllHistories::is_compatible(unsigned length) const {
  for (const auto& [category, history] : _history) {
    // Empty histories are asked too, and an empty map yields true.
    if (!history->is_compatible(length)) return false;
  }
  return true;
}
