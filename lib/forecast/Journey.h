// The forecast model of one journey pattern under one shape version: its bus route, its historical
// trajectories per vehicle category, the vehicles running on it, one forecast record and the
// forecast method that fills it.
//
// Every input carries the shape version it belongs to (shapeVersionID, shapeVersionTime):
//   - the current id: the input is taken;
//   - another id with an older stamp than the current one: the input is dropped silently
//     (update returns null);
//   - another id with an equal or later stamp: the input opens that version, which empties the
//     model (vehicles, trajectories, stops, milestones). A milestone list, stop list or trajectory
//     is checked first, as the empty model would hold it; when it is refused the current version
//     and all it holds stay.
// Refused lists and trajectories log one catalogue message and throw invalid_milestones,
// invalid_bus_stops or invalid_history; nothing of them is stored.
//
// Not thread-safe: the caller serialises every call. The record update returns stays valid until
// the next call on this journey.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "lib/forecast/AllHistories.h"
#include "lib/forecast/AllVehicles.h"
#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Category.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/ForecastAlgorithm.h"
#include "lib/forecast/VehicleJourneyRef.h"

class Journey {
 public:
  // forecast_method "KernelRegression"; forecast_mode "arrival" or "travel"; max_size_history >= 1;
  // replacement_strategy "random" or "ring". An unknown method or mode, or parameters the method
  // refuses, write one line to standard error and throw std::exception; a bad history size or
  // strategy throws std::invalid_argument.
  Journey(const std::string& forecast_method, const std::vector<std::string>& string_parameter,
          const std::vector<double>& double_parameter, const std::string& forecast_mode,
          unsigned max_size_history, const std::string& replacement_strategy);
  ~Journey();
  Journey(const Journey&) = delete;
  Journey& operator=(const Journey&) = delete;

  // Milestone offsets (metres, strictly increasing, first >= 0, not before the last stop, as many
  // as the stored trajectories' length). A list that differs from the stored one drops every
  // stored trajectory. Throws invalid_milestones.
  void read_milestones(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                       const std::vector<double>& milestones);
  // Stops in order with their offsets (strictly increasing, first >= 0, not beyond the last
  // milestone); resizes the forecast record to them. Throws invalid_bus_stops.
  void read_bus_stops(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                      const std::vector<std::string>& stopIDs, const std::vector<double>& offsets);
  // One past run: seconds per milestone, non-decreasing. Throws invalid_history.
  void read_history(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID,
                    category_t category, const std::vector<int>& trajectory);

  // Records the position and returns the recomputed forecast record, or null for an older shape
  // version, a journey without milestones, or an offset outside [first, last milestone]. Throws
  // invalid_update for a refused position and std::invalid_argument when stored positions lie
  // outside milestones replaced since.
  Forecast* update(const std::string& vehicleID, const VehicleJourneyRef& vehicleJourneyRef,
                   std::uint64_t shapeVersionTime, std::int64_t shapeVersionID, category_t category,
                   double offset, std::int64_t time, double max_error);

  // False when the vehicle is not here. True when its newest position here is later than `time`
  // (the position belongs to a trip it has left behind). Otherwise the vehicle has moved on: it is
  // removed here and the answer is false.
  bool is_served_by(const std::string& vehicleID, std::int64_t time);

  void remove_inactive_vehicles() { _vehicle.remove_inactive_vehicles(); }
  void remove_all_histories() { _history.remove_all_histories(); }
  std::int64_t get_shapeVersionID() const { return _shapeVersionID; }

  // Read access for callers that inspect the model.
  std::uint64_t get_shapeVersionTime() const { return _shapeVersionTime; }
  const BusRoute& get_bus_route() const { return _bus_route; }
  const AllHistories& get_histories() const { return _history; }
  const AllVehicles& get_vehicles() const { return _vehicle; }

 private:
  enum class Version { current, older, opens_new };

  Version match_version(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID) const;
  // Takes the version and empties the model.
  void open_version(std::uint64_t shapeVersionTime, std::int64_t shapeVersionID);

  std::uint64_t _shapeVersionTime;
  std::int64_t _shapeVersionID;
  BusRoute _bus_route;
  AllHistories _history;
  AllVehicles _vehicle;
  Forecast _forecast;
  std::unique_ptr<ForecastAlgorithm> _forecast_algorithm;
};
