/*
 * Holds one forecast slot per stop in arrival mode or one per link between consecutive stops in
 * travel mode, each named from the route's stop ids. The mode must be set first, because the
 * route-based initialize sizes the slots from it.
 */
#include "lib/forecast/Forecast.h"

#include <exception>
#include <iostream>
#include <limits>

#include "lib/forecast/BusRoute.h"

// The largest unsigned marks that no first index is set.
void Forecast::reset() { _first_index = std::numeric_limits<unsigned>::max(); }

void Forecast::initialize(const std::string& mode) {
  if (mode == "arrival") {
    _mode = arrival;
  } else if (mode == "travel") {
    _mode = travel;
  } else {
    std::cerr << "Invalid value of parameter 'mode': " << mode << "." << std::endl;
    // std::exception carries no text, so the message goes to stderr first.
    throw std::exception();
  }
}

void Forecast::initialize(const BusRoute& bus_route) {
  const unsigned stops = bus_route.get_nb_bus_stops();
  if (_mode == arrival) {
    _forecast.resize(stops);
    for (unsigned j = 0; j < stops; ++j) _forecast[j]._stopID = bus_route.get_stopID(j);
    return;
  }
  // Five stops give four links; zero stops give no slots instead of wrapping the count to the
  // largest unsigned.
  const unsigned links = stops == 0 ? 0 : stops - 1;
  _forecast.resize(links);
  for (unsigned j = 0; j < links; ++j) {
    _forecast[j]._stopID1 = bus_route.get_stopID(j);
    _forecast[j]._stopID2 = bus_route.get_stopID(j + 1);
  }
}
