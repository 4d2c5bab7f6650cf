/*
 * Formats the one-line text of a refused bus-stop list from the cause and the offsets. A cause
 * that a constructor does not take, or a list too short for the values the text names, leaves the
 * text empty.
 */
#include "lib/forecast/invalid_bus_stops.h"

#include <sstream>

#include "lib/forecast/Monotonic.h"

invalid_bus_stops::invalid_bus_stops(Cause cause, const std::vector<double>& offsets) {
  std::ostringstream text;
  switch (cause) {
    case less_than_two_bus_stops:
      text << "Invalid bus stops: number of bus stops=" << unsigned(offsets.size())
           << " (less than 2)\n";
      break;
    case negative_offsets:
      if (offsets.empty()) return;
      text << "Invalid bus stops: first offset is negative (" << offsets[0] << ")\n";
      break;
    case decreasing_offsets: {
      if (offsets.size() < 2) return;
      // Uses the same order test as the journey's check, so both name the same pair. A list
      // already in order falls back to entries 0 and 1.
      const std::size_t i = first_not_increasing(offsets).value_or(0);
      text << "Invalid bus stops: decreasing offsets (offsets[" << i << "]=" << offsets[i]
           << ", offsets[" << i + 1 << "]=" << offsets[i + 1] << ")\n";
      break;
    }
    default:
      return;
  }
  _error_msg = text.str();
}

invalid_bus_stops::invalid_bus_stops(Cause cause, const std::vector<double>& offsets,
                                     double last_milestone) {
  if (cause != bus_stops_out_of_range || offsets.empty()) return;
  std::ostringstream text;
  text << "Invalid bus stops: bus stops out of range (last offset=" << offsets.back()
       << ", last milestone=" << last_milestone << ")\n";
  _error_msg = text.str();
}

invalid_bus_stops::~invalid_bus_stops() = default;

const char* invalid_bus_stops::what() const noexcept { return _error_msg.c_str(); }
