// The forecast record of one journey pattern, rewritten by each accepted position update.
//
// Entries before `_first_index` hold observed values, entries from it on hold forecasts;
// `_first_index` is 4294967295 after reset(): the record holds nothing for the last update.
// `_confidence` is 1 - 1/sqrt(N + 1) for N stored trajectories, 0 without history. Fields are
// public: the prediction operator reads `_forecast`, `_first_index` and `_confidence` directly.
#pragma once

#include <string>
#include <vector>

#include "lib/forecast/Time.h"

class BusRoute;

class Forecast {
 public:
  enum Mode { arrival = 0, travel = 1 };

  Forecast() = default;
  Forecast(const Forecast&) = delete;
  Forecast& operator=(const Forecast&) = delete;

  void reset();
  // "arrival" or "travel"; any other text writes a line to standard error and throws
  // std::exception.
  void initialize(const std::string& mode);
  // Sizes the entries to the route's stops (arrival: one per stop, travel: one per link) and
  // writes their stop ids; other fields of kept entries stay.
  void initialize(const BusRoute& bus_route);

  Mode get_mode() const { return _mode; }
  unsigned size() const { return static_cast<unsigned>(_forecast.size()); }
  void set_first_index(unsigned index) { _first_index = index; }
  unsigned get_first_index() const { return _first_index; }
  Time& operator[](unsigned index) { return _forecast[index]; }
  const Time& operator[](unsigned index) const { return _forecast[index]; }
  void set_quality(double quality) { _quality = quality; }
  double get_quality() const { return _quality; }
  void set_confidence(double confidence) { _confidence = confidence; }
  double get_confidence() const { return _confidence; }

  std::vector<Time> _forecast;
  Mode _mode = arrival;
  double _quality = 0.0;
  double _confidence = 0.0;
  unsigned _first_index = 0;
};
