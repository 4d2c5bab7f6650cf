// Error of a refused historical trajectory (Journey::read_history). Thrown by value after the
// journey has logged the matching catalogue message; `what()` gives a one-line text ending in a
// line feed.
#pragma once

#include <exception>
#include <string>
#include <vector>

class invalid_history : public std::exception {
 public:
  enum Cause {
    less_than_two_milestones = 0,
    decreasing_time_stamps = 1,
    incompatible_with_history = 2,
    incompatible_with_milestones = 3,
  };

  // less_than_two_milestones, decreasing_time_stamps.
  invalid_history(Cause cause, const std::vector<int>& trajectory);
  // incompatible_with_history: the length of the stored trajectories;
  // incompatible_with_milestones: the number of stored milestones.
  invalid_history(Cause cause, const std::vector<int>& trajectory, unsigned length);
  ~invalid_history() override;

  // The text; empty for a cause the constructor does not take, or when the trajectory lacks the
  // values the text names.
  const char* what() const noexcept override;

 private:
  std::string _error_msg;
};
