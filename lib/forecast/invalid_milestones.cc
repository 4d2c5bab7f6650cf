/*
 * Builds the text of a refused milestone list once, in the constructor, from the cause and the
 * values that cause names, and keeps it in _error_msg for what() to return. Each constructor
 * handles its own causes. For any other cause, or for a list too short to hold the values its text
 * reads, it returns early and the text stays empty.
 */
#include "lib/forecast/invalid_milestones.h"

#include <sstream>

#include "lib/forecast/Monotonic.h"

invalid_milestones::invalid_milestones(Cause cause, const std::vector<double>& milestones) {
  std::ostringstream text;
  switch (cause) {
    case less_than_two_milestones:
      text << "Invalid milestones: number of milestones=" << unsigned(milestones.size())
           << " (less than 2)\n";
      break;
    case negative_milestones:
      // milestones[0] would read past an empty list.
      if (milestones.empty()) return;
      text << "Invalid milestones: first milestone is negative (" << milestones[0] << ")\n";
      break;
    case decreasing_milestones: {
      if (milestones.size() < 2) return;
      // The index i names the pair at i and i + 1. For {0, 100, 50} the text reads
      // milestones[1]=100, milestones[2]=50.
      const std::size_t i = first_not_increasing(milestones).value_or(0);
      text << "Invalid milestones: decreasing milestones (milestones[" << i << "]=" << milestones[i]
           << ", milestones[" << i + 1 << "]=" << milestones[i + 1] << ")\n";
      break;
    }
    default:
      return;
  }
  _error_msg = text.str();
}

invalid_milestones::invalid_milestones(Cause cause, const std::vector<double>& milestones,
                                       double last_bus_stop) {
  // back() needs a non-empty list, so an empty one leaves the text empty.
  if (cause != bus_stops_out_of_range || milestones.empty()) return;
  std::ostringstream text;
  text << "Invalid milestones: bus stops out of range (last milestone=" << milestones.back()
       << ", last bus stop=" << last_bus_stop << ")\n";
  _error_msg = text.str();
}

invalid_milestones::invalid_milestones(Cause cause, const std::vector<double>& milestones,
                                       unsigned history_length) {
  if (cause != incompatible_with_history) return;
  std::ostringstream text;
  text << "Invalid milestones: incompatible with history (number of milestones="
       << unsigned(milestones.size()) << ", length of historical trajectories=" << history_length
       << ")\n";
  _error_msg = text.str();
}

invalid_milestones::~invalid_milestones() = default;

const char* invalid_milestones::what() const noexcept { return _error_msg.c_str(); }
