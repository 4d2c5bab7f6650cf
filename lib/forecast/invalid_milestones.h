// Error of a refused milestone list (Journey::read_milestones). Thrown by value after the journey
// has logged the matching catalogue message; `what()` gives a one-line text ending in a line feed.
#pragma once

#include <exception>
#include <string>
#include <vector>

class invalid_milestones : public std::exception {
 public:
  enum Cause {
    less_than_two_milestones = 0,
    negative_milestones = 1,
    decreasing_milestones = 2,
    bus_stops_out_of_range = 3,
    incompatible_with_history = 4,
  };

  // less_than_two_milestones, negative_milestones, decreasing_milestones.
  invalid_milestones(Cause cause, const std::vector<double>& milestones);
  // bus_stops_out_of_range: the offset of the last stored bus stop.
  invalid_milestones(Cause cause, const std::vector<double>& milestones, double last_bus_stop);
  // incompatible_with_history: the length of the stored trajectories.
  invalid_milestones(Cause cause, const std::vector<double>& milestones, unsigned history_length);
  ~invalid_milestones() override;

  // The text; empty for a cause the constructor does not take, or when the list lacks the values
  // the text names.
  const char* what() const noexcept override;

 private:
  std::string _error_msg;
};
