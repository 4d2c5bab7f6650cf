/*
 * Formats the one-line text of a refused historical trajectory from the cause, the trajectory and,
 * for the two compatibility causes, a stored length. Causes that a constructor does not take leave
 * the text empty.
 */
#include "lib/forecast/invalid_history.h"

#include <sstream>

#include "lib/forecast/Monotonic.h"

invalid_history::invalid_history(Cause cause, const std::vector<int>& trajectory) {
  std::ostringstream text;
  switch (cause) {
    case less_than_two_milestones:
      text << "Invalid history: length of milestones=" << unsigned(trajectory.size())
           << " (less than 2)\n";
      break;
    case decreasing_time_stamps: {
      // The text prints a pair of entries, so fewer than two leaves it empty.
      if (trajectory.size() < 2) return;
      // Equal neighbours pass. With none decreasing, index 0 is named: for example [5, 5, 7] gives
      // trajectory[0]=5 and trajectory[1]=5.
      const std::size_t i = first_decreasing(trajectory).value_or(0);
      text << "Invalid history: decreasing time stamps (trajectory[" << i << "]=" << trajectory[i]
           << ", trajectory[" << i + 1 << "]=" << trajectory[i + 1] << ")\n";
      break;
    }
    default:
      return;
  }
  _error_msg = text.str();
}

invalid_history::invalid_history(Cause cause, const std::vector<int>& trajectory, unsigned length) {
  std::ostringstream text;
  switch (cause) {
    case incompatible_with_history:
      text << "Invalid history: incompatible with previous trajectories (length of new trajectory="
           << unsigned(trajectory.size()) << ", length of previous trajectories=" << length
           << ")\n";
      break;
    case incompatible_with_milestones:
      text << "Invalid history: incompatible with milestones (length of historical trajectory="
           << unsigned(trajectory.size()) << ", number of milestones=" << length << ")\n";
      break;
    default:
      return;
  }
  _error_msg = text.str();
}

invalid_history::~invalid_history() = default;

// Points into _error_msg, so the pointer is valid only while this error exists.
const char* invalid_history::what() const noexcept { return _error_msg.c_str(); }
