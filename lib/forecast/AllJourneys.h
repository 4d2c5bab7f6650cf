// The registry of the arrival-time forecast library: one Journey (forecast model) per journey
// pattern, created with the stored settings on the first input that names the pattern.
//
// Use: initialize once, then feed milestones, bus stops and historical trajectories per pattern
// and shape version, and vehicle positions, each answered by the forecast of that vehicle's
// arrival (or travel) times at the stops ahead, or null. Offsets are metres along the journey
// shape, times int64 seconds of the position clock, trajectories int32 seconds per milestone.
//
// Threads: none are started and no lock is taken; the caller serialises every call on one
// registry. The Forecast that update returns belongs to the pattern's journey: it stays valid until
// the next call that reaches that pattern, and the caller never frees it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/forecast/Category.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/Journey.h"
#include "lib/forecast/VehicleJourneyRef.h"
#include "lib/forecast/invalid_bus_stops.h"
#include "lib/forecast/invalid_history.h"
#include "lib/forecast/invalid_milestones.h"
#include "lib/forecast/invalid_update.h"

class AllJourneys {
 public:
  // Stores the settings of every journey created afterwards; checks nothing itself (bad settings
  // are refused when a journey is built, see Journey).
  void initialize(const std::string& forecast_method,
                  const std::vector<std::string>& string_parameter,
                  const std::vector<double>& double_parameter, const std::string& forecast_mode,
                  std::uint32_t max_size_history, const std::string& replacement_strategy);

  // Throws invalid_milestones (and the errors of a journey that cannot be built).
  void read_milestones(const std::string& journeyPatternRef, std::uint64_t shapeVersionTime,
                       std::int64_t shapeVersionID, const std::vector<double>& milestones);
  // Throws invalid_bus_stops (and the errors of a journey that cannot be built).
  void read_bus_stops(const std::string& journeyPatternRef, std::uint64_t shapeVersionTime,
                      std::int64_t shapeVersionID, const std::vector<std::string>& stopIDs,
                      const std::vector<double>& offsets);
  // Throws invalid_history (and the errors of a journey that cannot be built).
  void read_history(const std::string& journeyPatternRef, std::uint64_t shapeVersionTime,
                    std::int64_t shapeVersionID, category_t category,
                    const std::vector<int>& trajectory);

  // A position of the vehicle on the pattern. Null when another pattern holds a later position of
  // the vehicle (the vehicle stays there; the pattern's journey is not created); a pattern holding
  // an earlier or equal one loses the vehicle. Otherwise the result of Journey::update. Throws
  // invalid_update, std::invalid_argument, and the errors of a journey that cannot be built.
  Forecast* update(const std::string& journeyPatternRef, const std::string& vehicleID,
                   const VehicleJourneyRef& vehicleJourneyRef, std::uint64_t shapeVersionTime,
                   std::int64_t shapeVersionID, category_t category, double offset,
                   std::int64_t time, double max_error);

  // Deletes, in every journey, the vehicles without a new position since the previous call.
  void remove_inactive_vehicles();

  // The journey of the pattern, or null; for callers that inspect the model.
  const Journey* find(const std::string& journeyPatternRef) const;

 private:
  // The journey of the pattern, built with the stored settings when absent; a journey that cannot
  // be built is not inserted and its error passes on.
  Journey& operator[](const std::string& journeyPatternRef);

  std::string _forecast_method;
  std::vector<std::string> _string_parameter;
  std::vector<double> _double_parameter;
  std::string _forecast_mode;
  std::uint32_t _max_size_history = 0;
  std::string _replacement_strategy;
  std::map<std::string, std::unique_ptr<Journey>> _journey;
};
