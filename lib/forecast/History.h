// The trajectories of one vehicle category on one journey pattern: each trajectory holds one time
// in seconds per milestone of the route, non-decreasing (checked by the journey before storing).
//
// The history keeps at most max_size trajectories; once full, a new trajectory overwrites a stored
// slot chosen by the strategy: `random` draws the slot from a generator owned by this history
// (seeded the same for every history, so runs repeat), `ring` overwrites the oldest slot in turn.
// Not thread-safe: the caller serialises every call into the forecast library.
#pragma once

#include <deque>
#include <random>
#include <vector>

class History {
 public:
  enum Replace { random = 0, ring = 1 };

  // REQUIRES: max_size >= 1.
  History(unsigned max_size, Replace strategy);

  unsigned size() const { return static_cast<unsigned>(_history.size()); }
  unsigned max_size() const { return _max_size; }
  // Entries of trajectory 0; 0 for an empty history.
  unsigned length() const;
  // True when every trajectory has `length` entries (true when empty).
  bool is_compatible(unsigned length) const;

  void push_back(const std::vector<int>& trajectory);

  // Trajectory `index`, index < size().
  const std::vector<int>& operator[](unsigned index) const { return _history[index]; }

  // Seconds of trajectory k at the point between milestone index - 1 and milestone index, at the
  // fraction `linear` (as BusRoute::get_interpolation_parameters gives them); 0.0 for index 0.
  // REQUIRES: k < size(), index < length().
  double interpolate(unsigned k, unsigned index, double linear) const {
    if (index == 0) return 0.0;
    const std::vector<int>& trajectory = _history[k];
    const double t0 = trajectory[index - 1];
    const double t1 = trajectory[index];
    return (t1 - t0) * linear + t0;
  }

 private:
  std::deque<std::vector<int>> _history;
  unsigned _max_size;
  Replace _strategy;
  unsigned _ring_position;  // the slot `ring` overwrites next: the oldest one
  std::minstd_rand _random;
};
