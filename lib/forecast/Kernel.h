// The weights of the historical trajectories for one forecast call: one weight per trajectory,
// indexed like the history, and the normaliser (their sum once exponentiated).
#pragma once

#include <vector>

class Kernel {
 public:
  // `size` weights equal to `init`, normaliser 1.0.
  Kernel(unsigned size, double init) : _data(size, init), _normalizer(1.0) {}

  double& operator[](unsigned index) { return _data[index]; }
  double operator[](unsigned index) const { return _data[index]; }
  unsigned size() const { return static_cast<unsigned>(_data.size()); }
  void set_normalizer(double normalizer) { _normalizer = normalizer; }
  // input / normaliser.
  double normalize(double input) const { return input / _normalizer; }

 private:
  std::vector<double> _data;
  double _normalizer;
};
