// Base of the forecast methods. A method works on its journey's forecast record and bus route
// (neither owned) and is asked, through the virtual slots below, for a vehicle's start time (at its
// first position of a trip) and for the forecast after each accepted position.
//
// The base supplies the start time, the driver compute_forecast (quality, confidence, the refusals
// without milestones or history), the observed passing times of the stops a vehicle has passed,
// and default forecasts that know nothing of the times. Not thread-safe: the caller serialises
// every call into the forecast library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/forecast/Category.h"

class BusRoute;
class Forecast;
class History;
class Vehicle;

class ForecastAlgorithm {
 public:
  // The parameter lists are for the derived methods.
  ForecastAlgorithm(Forecast* forecast, const BusRoute* bus_route,
                    const std::vector<std::string>& string_parameter,
                    const std::vector<double>& double_parameter);
  ForecastAlgorithm(const ForecastAlgorithm&) = delete;
  ForecastAlgorithm& operator=(const ForecastAlgorithm&) = delete;
  virtual ~ForecastAlgorithm();

  // Seconds at which the vehicle would have left the origin had it run like the mean trajectory up
  // to its first position; its first position's time without milestones or history.
  // REQUIRES: the vehicle has one position (its first of the trip); a history is not empty.
  virtual std::int64_t compute_start_time(const Vehicle* vehicle, const History* history,
                                          category_t category) const;
  // Fills the forecast record for the vehicle; history null when the category has none.
  virtual void compute_forecast(const Vehicle* vehicle, const History* history,
                                category_t category);
  // Fill the entries of the stops (links) already passed with observed times and return the first
  // stop beyond the vehicle's last offset (the number of stops when none).
  virtual unsigned initialize_arrival_times(const Vehicle* vehicle);
  virtual unsigned initialize_travel_times(const Vehicle* vehicle);
  // Default forecasts: time 0, bounds 0 and the largest int64.
  virtual void forecast_arrival_times(const Vehicle* vehicle);
  virtual void forecast_travel_times(const Vehicle* vehicle);
  // The method's forecasts from a non-empty history; the base does nothing.
  virtual void forecast_arrival_times(const Vehicle* vehicle, const History* history,
                                      category_t category);
  virtual void forecast_travel_times(const Vehicle* vehicle, const History* history,
                                     category_t category);

  // floor(value + 0.5): a value ending in .5 goes up (2.5 -> 3, -2.5 -> -2).
  static std::int64_t round(double value);

 protected:
  Forecast* _forecast;
  const BusRoute* _bus_route;
};
