// One entry of a forecast. In arrival mode entry j is bus stop j: times are absolute seconds of the
// position clock. In travel mode entry j is the link from stop j to stop j + 1: times are seconds
// of travel. Fields are public: the prediction operator reads `_time` and `_stopID` directly.
#pragma once

#include <cstdint>
#include <string>

class Time {
 public:
  void set_time(std::int64_t value) { _time = value; }
  std::int64_t get_time() const { return _time; }
  void set_lower_confidence_bound(std::int64_t value) { _lower_confidence_bound = value; }
  std::int64_t get_lower_confidence_bound() const { return _lower_confidence_bound; }
  void set_upper_confidence_bound(std::int64_t value) { _upper_confidence_bound = value; }
  std::int64_t get_upper_confidence_bound() const { return _upper_confidence_bound; }
  void set_conditional_var(double value) { _conditional_var = value; }
  double get_conditional_var() const { return _conditional_var; }
  void set_conditional_mean(double value) { _conditional_mean = value; }
  double get_conditional_mean() const { return _conditional_mean; }
  void set_stopID(const std::string& value) { _stopID = value; }
  const std::string& get_stopID() const { return _stopID; }
  void set_stopID1(const std::string& value) { _stopID1 = value; }
  const std::string& get_stopID1() const { return _stopID1; }
  void set_stopID2(const std::string& value) { _stopID2 = value; }
  const std::string& get_stopID2() const { return _stopID2; }

  std::int64_t _time = 0;
  std::int64_t _lower_confidence_bound = 0;
  std::int64_t _upper_confidence_bound = 0;
  double _conditional_var = 0.0;   // square seconds
  double _conditional_mean = 0.0;  // seconds from the current position to the stop, or of travel
  std::string _stopID;             // arrival mode
  std::string _stopID1;            // travel mode: the link's first stop
  std::string _stopID2;            // travel mode: the link's second stop
};
