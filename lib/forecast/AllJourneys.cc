/*
 * Routes every input to the Journey of the named pattern, which is built lazily from the settings
 * copied by initialize; a later initialize affects only journeys built after it. The read
 * operations create the journey before the journey checks its input, so a refused input still
 * leaves the new journey in the map. update checks every other pattern before touching its own, so
 * its cost grows with the number of patterns.
 */
#include "lib/forecast/AllJourneys.h"

void AllJourneys::initialize(const std::string& forecast_method,
                             const std::vector<std::string>& string_parameter,
                             const std::vector<double>& double_parameter,
                             const std::string& forecast_mode, std::uint32_t max_size_history,
                             const std::string& replacement_strategy) {
  _forecast_method = forecast_method;
  _string_parameter = string_parameter;
  _double_parameter = double_parameter;
  _forecast_mode = forecast_mode;
  _max_size_history = max_size_history;
  _replacement_strategy = replacement_strategy;
}

Journey& AllJourneys::operator[](const std::string& journeyPatternRef) {
  auto found = _journey.find(journeyPatternRef);
  if (found == _journey.end()) {
    // The journey is fully built before emplace, so a constructor exception leaves the map
    // unchanged; the iterator returned by emplace spares a second lookup.
    auto journey =
        std::make_unique<Journey>(_forecast_method, _string_parameter, _double_parameter,
                                  _forecast_mode, _max_size_history, _replacement_strategy);
    found = _journey.emplace(journeyPatternRef, std::move(journey)).first;
  }
  return *found->second;
}

// Uses map::find, so unlike operator[] it never builds a journey.
const Journey* AllJourneys::find(const std::string& journeyPatternRef) const {
  const auto found = _journey.find(journeyPatternRef);
  return found == _journey.end() ? nullptr : found->second.get();
}

void AllJourneys::read_milestones(const std::string& journeyPatternRef,
                                  std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                                  const std::vector<double>& milestones) {
  (*this)[journeyPatternRef].read_milestones(shapeVersionTime, shapeVersionID, milestones);
}

void AllJourneys::read_bus_stops(const std::string& journeyPatternRef,
                                 std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                                 const std::vector<std::string>& stopIDs,
                                 const std::vector<double>& offsets) {
  (*this)[journeyPatternRef].read_bus_stops(shapeVersionTime, shapeVersionID, stopIDs, offsets);
}

void AllJourneys::read_history(const std::string& journeyPatternRef, std::uint64_t shapeVersionTime,
                               std::int64_t shapeVersionID, category_t category,
                               const std::vector<int>& trajectory) {
  (*this)[journeyPatternRef].read_history(shapeVersionTime, shapeVersionID, category, trajectory);
}

Forecast* AllJourneys::update(const std::string& journeyPatternRef, const std::string& vehicleID,
                              const VehicleJourneyRef& vehicleJourneyRef,
                              std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                              category_t category, double offset, std::int64_t time,
                              double max_error) {
  // A vehicle is held by one journey at a time: find where it was seen last.
  for (auto& [pattern, journey] : _journey) {
    // The target pattern's own record of the vehicle must not count as the vehicle being held
    // elsewhere.
    if (pattern == journeyPatternRef) continue;
    // The scan stops at the first other journey that keeps the vehicle; journeys after it in key
    // order are not asked.
    if (journey->is_served_by(vehicleID, time)) return nullptr;
  }
  // operator[] runs only after the scan, so a vehicle kept by another pattern never causes this
  // pattern's journey to be built.
  return (*this)[journeyPatternRef].update(vehicleID, vehicleJourneyRef, shapeVersionTime,
                                           shapeVersionID, category, offset, time, max_error);
}

void AllJourneys::remove_inactive_vehicles() {
  // Each journey sweeps its own vehicles, patterns taken in key order.
  for (auto& [pattern, journey] : _journey) journey->remove_inactive_vehicles();
}
