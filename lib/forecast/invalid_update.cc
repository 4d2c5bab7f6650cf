/*
 * Carries the data of a refused position and turns it into text only when asked. what() returns a
 * fixed literal, except for decreasing_offsets with a position list, where it appends detail().
 * Each built text is kept in a mutable member so that the returned pointer outlives the call.
 */
#include "lib/forecast/invalid_update.h"

#include <sstream>

invalid_update::invalid_update(Cause cause)
    : _cause(cause), _offset(0.0), _time(0), _max_error(0.0), _updates(nullptr) {}

invalid_update::invalid_update(Cause cause, const std::string& target, double offset,
                               std::int64_t time, double max_error,
                               const std::deque<Position>* updates)
    : _cause(cause),
      _target(target),
      _offset(offset),
      _time(time),
      _max_error(max_error),
      _updates(updates) {}

// The copy shares the _updates pointer, so it reads the same vehicle's positions.
invalid_update::invalid_update(const invalid_update& other) = default;

invalid_update::~invalid_update() = default;

const char* invalid_update::what() const noexcept {
  switch (_cause) {
    case offset_out_of_range:
      return "Invalid update: offset(s) out of range.";
    case decreasing_offsets:
      if (_updates == nullptr) return "Invalid update: decreasing offset(s).";
      // what() is noexcept: if building the text throws, it falls back to the one-line literal.
      try {
        _error_msg = std::string("Invalid update: decreasing offset(s).\n") + detail();
      } catch (...) {
        return "Invalid update: decreasing offset(s).";
      }
      return _error_msg.c_str();
  }
  return "Invalid update.";
}

const char* invalid_update::detail() const {
  std::ostringstream text;
  text << "Invalid update for " << _target << ":\n";
  text << "Given time stamp: " << _time << "\n";
  text << "Given offset: " << _offset << "\n";
  text << "Given max_error: " << _max_error << "\n";
  text << "Previous updates:\n";
  if (_updates != nullptr) {
    // With 8 stored positions left_out is 3 and the loop lists positions 3 to 7; with 5 or fewer,
    // none are left out.
    const std::size_t left_out =
        _updates->size() > kListedUpdates ? _updates->size() - kListedUpdates : 0;
    if (left_out > 0) text << "(" << left_out << " earlier updates not listed)\n";
    for (auto it = _updates->begin() + static_cast<std::ptrdiff_t>(left_out); it != _updates->end();
         ++it) {
      text << "Time stamp: " << it->time << "  Offset: " << it->offset << "\n";
    }
  }
  _detail_msg = text.str();
  return _detail_msg.c_str();
}
