// The vehicles currently running on one journey pattern, keyed by vehicle id. Owns them.
// Not thread-safe: the caller serialises every call into the forecast library.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "lib/forecast/Vehicle.h"
#include "lib/forecast/VehicleJourneyRef.h"

class AllVehicles {
 public:
  AllVehicles() = default;
  AllVehicles(const AllVehicles&) = delete;
  AllVehicles& operator=(const AllVehicles&) = delete;

  // The vehicle, or null; never inserts.
  Vehicle* operator[](const std::string& vehicleID) const;

  // Creates the vehicle `vehicleID` (not yet present) with this first position and returns it.
  // When the position is refused (invalid_update) the vehicle is not kept and the error passes on.
  Vehicle* initialize(const std::string& vehicleID, const VehicleJourneyRef& vehicleJourneyRef,
                      double offset, std::int64_t time, double max_error);

  // Deletes the vehicle; an absent id changes nothing.
  void remove_vehicle(const std::string& vehicleID);
  // Deletes, in id order, every vehicle that received no position since the previous sweep.
  void remove_inactive_vehicles();
  void remove_all_vehicles();

  unsigned size() const { return static_cast<unsigned>(_vehicle.size()); }

 private:
  std::map<std::string, std::unique_ptr<Vehicle>> _vehicle;
};
