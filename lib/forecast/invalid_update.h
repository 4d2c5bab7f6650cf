// Error of a refused vehicle position (Vehicle::update_position), thrown by value after the vehicle
// has logged it.
//
// The exception may point at the vehicle's stored positions; `what()` and `detail()` read them, so
// they must be called while the vehicle exists. The returned texts stay valid until the next call
// of the same operation on this object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <string>

#include "lib/forecast/Position.h"

class invalid_update : public std::exception {
 public:
  // Fixed underlying type: what() also answers for a value outside the two.
  enum Cause : int {
    offset_out_of_range = 0,  // an offset that is not a finite number
    decreasing_offsets = 1,   // a backward move beyond the tolerance
  };

  // Empty texts, zero numbers, no positions.
  explicit invalid_update(Cause cause);
  invalid_update(Cause cause, const std::string& target, double offset, std::int64_t time,
                 double max_error, const std::deque<Position>* updates);
  invalid_update(const invalid_update& other);
  ~invalid_update() override;

  // One line naming the cause; for decreasing_offsets with positions, followed by detail().
  const char* what() const noexcept override;
  // The refused update and the last kListedUpdates of the vehicle's stored positions, one per
  // line, oldest first, after a line counting the earlier ones left out. A vehicle keeps the
  // positions of its whole trip: listing them all made each refusal line grow with the trip.
  virtual const char* detail() const;

  static constexpr std::size_t kListedUpdates = 5;

  Cause _cause;
  std::string _target;  // the vehicle id
  double _offset;
  std::int64_t _time;
  double _max_error;
  const std::deque<Position>* _updates;  // not owned; null when not given

 private:
  mutable std::string _error_msg;
  mutable std::string _detail_msg;
};
