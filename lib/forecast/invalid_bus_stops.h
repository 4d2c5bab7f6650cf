// Error of a refused bus-stop list (Journey::read_bus_stops). Thrown by value after the journey has
// logged the matching catalogue message; `what()` gives a one-line text ending in a line feed.
#pragma once

#include <exception>
#include <string>
#include <vector>

class invalid_bus_stops : public std::exception {
 public:
  enum Cause {
    less_than_two_bus_stops = 0,
    negative_offsets = 1,
    decreasing_offsets = 2,
    bus_stops_out_of_range = 3,
  };

  // less_than_two_bus_stops, negative_offsets, decreasing_offsets.
  invalid_bus_stops(Cause cause, const std::vector<double>& offsets);
  // bus_stops_out_of_range: the last stored milestone.
  invalid_bus_stops(Cause cause, const std::vector<double>& offsets, double last_milestone);
  ~invalid_bus_stops() override;

  // The text; empty for a cause the constructor does not take, or when the list lacks the values
  // the text names.
  const char* what() const noexcept override;

 private:
  std::string _error_msg;
};
