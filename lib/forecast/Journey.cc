/*
 * Routes each input of a journey by its shape version. Older versions are ignored. A new version
 * is first validated against an empty model and then clears vehicles, histories, stops and
 * milestones, while the current one is validated against what is stored. Position updates move or
 * create the vehicle and derive a start time at the first position of a trip. They then let the
 * forecast method rewrite the shared forecast record, whose address is returned.
 */
#include "lib/forecast/Journey.h"

#include <cmath>
#include <exception>
#include <iostream>
#include <optional>

#include "lib/forecast/InputChecks.h"
#include "lib/forecast/KernelRegression.h"

Journey::Journey(const std::string& forecast_method,
                 const std::vector<std::string>& string_parameter,
                 const std::vector<double>& double_parameter, const std::string& forecast_mode,
                 unsigned max_size_history, const std::string& replacement_strategy)
    : _shapeVersionTime(0), _shapeVersionID(-1), _bus_route(*this) {
  // History and mode are set up before the method name is checked, so a bad mode or history
  // argument throws first.
  _history.initialize(max_size_history, replacement_strategy);
  _forecast.initialize(forecast_mode);
  if (forecast_method != "KernelRegression") {
    std::cerr << "Invalid value of parameter 'method': " << forecast_method << "." << std::endl;
    throw std::exception();
  }
  _forecast_algorithm = std::make_unique<KernelRegression>(&_forecast, &_bus_route,
                                                           string_parameter, double_parameter);
}

Journey::~Journey() = default;

Journey::Version Journey::match_version(std::uint64_t shapeVersionTime,
                                        std::int64_t shapeVersionID) const {
  // Example: the current id is 7 at stamp 100. Id 7 at any stamp is current, id 8 at 90 is older,
  // and id 8 at 100 or later opens a new version. The initial id -1 and stamp 0 let the first
  // input with any other id open its version.
  if (shapeVersionID == _shapeVersionID) return Version::current;
  if (_shapeVersionTime > shapeVersionTime) return Version::older;
  return Version::opens_new;
}

void Journey::open_version(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID) {
  _shapeVersionID = shapeVersionID;
  _shapeVersionTime = shapeVersionTime;
  _vehicle.remove_all_vehicles();
  _history.remove_all_histories();
  _bus_route.remove_bus_stops();
  _bus_route.remove_milestones();
  // The forecast's entries name the stops: kept, they would let milestones and trajectories of
  // the new version, arriving before its stops, forecast the stops of the old one.
  _forecast.initialize(_bus_route);
}

void Journey::read_milestones(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                              const std::vector<double>& milestones) {
  const Version version = match_version(shapeVersionTime, shapeVersionID);
  if (version == Version::older) return;
  if (version == Version::opens_new) {
    check_milestones(shapeVersionID, milestones, std::nullopt, std::nullopt);
    open_version(shapeVersionTime, shapeVersionID);
  } else {
    std::optional<double> last_bus_stop;
    // Bounds are passed only for what is stored: with no stops or no trajectories the matching
    // check is skipped.
    if (_bus_route.get_nb_bus_stops() > 0) last_bus_stop = _bus_route.last_bus_stop_offset();
    std::optional<unsigned> history_length;
    if (_history.is_initialized()) history_length = _history.length();
    check_milestones(shapeVersionID, milestones, last_bus_stop, history_length);
    // Trajectories hold one time per milestone: moved milestones make them meaningless.
    if (_bus_route.get_nb_milestones() > 0 && !_bus_route.identical_milestones(milestones)) {
      _history.remove_all_histories();
    }
  }
  _bus_route.read_milestones(milestones);
}

void Journey::read_bus_stops(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                             const std::vector<std::string>& stopIDs,
                             const std::vector<double>& offsets) {
  const Version version = match_version(shapeVersionTime, shapeVersionID);
  if (version == Version::older) return;
  if (version == Version::opens_new) {
    check_bus_stops(shapeVersionID, offsets, std::nullopt);
    open_version(shapeVersionTime, shapeVersionID);
  } else {
    std::optional<double> last_milestone;
    if (_bus_route.get_nb_milestones() > 0) last_milestone = _bus_route.last_milestone_offset();
    check_bus_stops(shapeVersionID, offsets, last_milestone);
  }
  _bus_route.read_bus_stops(offsets, stopIDs);
  // The record is resized only after the stops are stored, so it matches the current stop list.
  _forecast.initialize(_bus_route);
}

void Journey::read_history(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                           category_t category, const std::vector<int>& trajectory) {
  const Version version = match_version(shapeVersionTime, shapeVersionID);
  if (version == Version::older) return;
  if (version == Version::opens_new) {
    // A trajectory opening a version meets an empty model: no milestone count and no stored
    // history.
    check_history(shapeVersionID, trajectory, std::nullopt, 0, std::nullopt);
    open_version(shapeVersionTime, shapeVersionID);
  } else {
    std::optional<unsigned> nb_milestones;
    if (_bus_route.get_nb_milestones() > 0) nb_milestones = _bus_route.get_nb_milestones();
    const History* history = _history[category];
    std::optional<unsigned> history_length;
    if (_history.is_initialized()) history_length = _history.length();
    // A category without history reports 0 stored trajectories in the message.
    check_history(shapeVersionID, trajectory, nb_milestones,
                  history == nullptr ? 0 : history->size(), history_length);
  }
  _history.push_back(category, trajectory);
}

Forecast* Journey::update(const std::string& vehicleID, const VehicleJourneyRef& vehicleJourneyRef,
                          std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                          category_t category, double offset, std::int64_t time, double max_error) {
  const Version version = match_version(shapeVersionTime, shapeVersionID);
  if (version == Version::older) return nullptr;
  if (version == Version::opens_new) open_version(shapeVersionTime, shapeVersionID);
  // With no milestones no offset can be interpolated, so nothing is recorded.
  if (_bus_route.get_nb_milestones() == 0) return nullptr;
  // An offset that is not a finite number goes on to the vehicle, which refuses it with a message.
  if (std::isfinite(offset) && !_bus_route.is_in_range(offset)) return nullptr;

  const History* history = _history[category];
  Vehicle* vehicle = _vehicle[vehicleID];
  if (vehicle != nullptr) {
    vehicle->update_position(vehicleJourneyRef, offset, time, max_error);
    // A new trip leaves only this position in the buffer: its start time is this trip's.
    if (vehicle->size() == 1) {
      vehicle->set_start_time(_forecast_algorithm->compute_start_time(vehicle, history, category));
    }
  } else {
    // On first sighting the vehicle is created with this single position and always gets a start
    // time.
    vehicle = _vehicle.initialize(vehicleID, vehicleJourneyRef, offset, time, max_error);
    vehicle->set_start_time(_forecast_algorithm->compute_start_time(vehicle, history, category));
  }
  // Every accepted update recomputes the whole record from the vehicle's positions.
  _forecast_algorithm->compute_forecast(vehicle, history, category);
  return &_forecast;
}

bool Journey::is_served_by(const std::string& vehicleID, std::int64_t time) {
  const Vehicle* vehicle = _vehicle[vehicleID];
  if (vehicle == nullptr) return false;
  // Example: with the newest position at 1000, time 900 returns true, while time 1000 or later
  // removes the vehicle.
  if (vehicle->get_last_time() > time) return true;
  _vehicle.remove_vehicle(vehicleID);
  return false;
}
