// The identity of one run of a vehicle: its dated vehicle journey and the data frame of that
// journey. Two identities are equal when both parts are equal.
#pragma once

#include <string>
#include <utility>

class VehicleJourneyRef {
 public:
  VehicleJourneyRef() = default;
  VehicleJourneyRef(const std::string& datedVehicleJourneyRef, const std::string& dataFrameRef);
  VehicleJourneyRef(const VehicleJourneyRef&) = default;
  VehicleJourneyRef& operator=(const VehicleJourneyRef&) = default;

  bool operator==(const VehicleJourneyRef& other) const { return _value == other._value; }
  bool operator!=(const VehicleJourneyRef& other) const { return _value != other._value; }

  // The dated vehicle journey, followed by "@" and the data frame when that is not empty.
  const std::string& get_string() const { return _string; }

 private:
  std::pair<std::string, std::string> _value;  // (datedVehicleJourneyRef, dataFrameRef)
  std::string _string;
};
