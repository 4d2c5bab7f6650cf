/*
 * Stores trajectories up to a fixed count. After that, each new trajectory overwrites a slot
 * picked either in turn or at random.
 */
#include "lib/forecast/History.h"

#include <cassert>

History::History(unsigned max_size, Replace strategy)
    : _max_size(max_size), _strategy(strategy), _ring_position(0) {
  assert(max_size >= 1 && "a history keeps at least one trajectory");
}

unsigned History::length() const {
  return _history.empty() ? 0 : static_cast<unsigned>(_history.front().size());
}

bool History::is_compatible(unsigned length) const {
  for (const std::vector<int>& trajectory : _history) {
    if (trajectory.size() != length) return false;
  }
  return true;
}

void History::push_back(const std::vector<int>& trajectory) {
  if (_history.size() < _max_size) {
    _history.push_back(trajectory);
    return;
  }
  unsigned slot;
  if (_strategy == ring) {
    // Slots were filled oldest first, so walking them in order always overwrites the oldest.
    slot = _ring_position;
    // Example with max_size 3 after A, B, C: D overwrites slot 0, E slot 1, F slot 2, then the
    // turn returns to 0.
    _ring_position = (_ring_position + 1) % _max_size;
  } else {
    // Both ends are included, so any slot from 0 to max_size - 1 can be drawn.
    slot = std::uniform_int_distribution<unsigned>(0, _max_size - 1)(_random);
  }
  _history[slot] = trajectory;
}
