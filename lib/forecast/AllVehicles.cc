/*
 * Owns a pattern's vehicles in a map keyed by id. initialize admits a vehicle only once its first
 * position is accepted, and the sweep erases those no longer alive.
 */
#include "lib/forecast/AllVehicles.h"

Vehicle* AllVehicles::operator[](const std::string& vehicleID) const {
  const auto found = _vehicle.find(vehicleID);
  return found == _vehicle.end() ? nullptr : found->second.get();
}

Vehicle* AllVehicles::initialize(const std::string& vehicleID,
                                 const VehicleJourneyRef& vehicleJourneyRef, double offset,
                                 std::int64_t time, double max_error) {
  auto vehicle = std::make_unique<Vehicle>(vehicleID);
  try {
    // The position is applied before insertion, so a refused first position never leaves an entry
    // in the map.
    vehicle->update_position(vehicleJourneyRef, offset, time, max_error);
  } catch (invalid_update& error) {
    // The refused vehicle is dropped here, so the error must not point at its positions.
    error._updates = nullptr;
    throw;
  }
  Vehicle* stored = vehicle.get();
  // If the id is already present, this assignment destroys the vehicle stored under it.
  _vehicle[vehicleID] = std::move(vehicle);
  return stored;
}

void AllVehicles::remove_vehicle(const std::string& vehicleID) { _vehicle.erase(vehicleID); }

void AllVehicles::remove_inactive_vehicles() {
  for (auto it = _vehicle.begin(); it != _vehicle.end();) {
    if (it->second->is_alive()) {
      ++it;
    } else {
      // erase returns the following element, which keeps the loop iterator valid.
      it = _vehicle.erase(it);
    }
  }
}

void AllVehicles::remove_all_vehicles() { _vehicle.clear(); }
