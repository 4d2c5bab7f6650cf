// The kernel (Nadaraya-Watson) regression forecast over whole trajectories.
//
// Each historical trajectory is weighted by how closely its elapsed times at the vehicle's observed
// offsets match the vehicle's own elapsed times since its start time; the forecast for a stop is
// the weighted mean of what the trajectories did from the vehicle's current offset to the stop
// (arrival mode: an absolute time; travel mode: the travel time of each link ahead), with the
// weighted standard deviation as the spread of the bounds.
//
// Configured by double_parameter[0], the bandwidth (> 0), which divides every squared deviation.
// Not thread-safe: the caller serialises every call into the forecast library.
#pragma once

#include <string>
#include <vector>

#include "lib/forecast/ForecastAlgorithm.h"
#include "lib/forecast/Kernel.h"

class KernelRegression : public ForecastAlgorithm {
 public:
  // An empty double_parameter, or a bandwidth that is not a number above 0, writes one line to
  // standard error and throws std::exception. The string parameters are not used.
  KernelRegression(Forecast* forecast, const BusRoute* bus_route,
                   const std::vector<std::string>& string_parameter,
                   const std::vector<double>& double_parameter);
  ~KernelRegression() override;

  using ForecastAlgorithm::forecast_arrival_times;
  using ForecastAlgorithm::forecast_travel_times;
  // REQUIRES: a history of at least one trajectory and a route with milestones.
  void forecast_arrival_times(const Vehicle* vehicle, const History* history,
                              category_t category) override;
  void forecast_travel_times(const Vehicle* vehicle, const History* history,
                             category_t category) override;

  // Fills one weight per trajectory from every position the vehicle keeps of its trip (all of
  // them up to Vehicle::kMaxPositions, then the newest), and the normaliser.
  void compute_kernel(Kernel& kernel, const Vehicle* vehicle, const History* history,
                      category_t category) const;
  // Fills the entry of bus stop j (arrival) / of the link ending at bus stop j (travel).
  void compute_arrival_time(const Vehicle* vehicle, const History* history, category_t category,
                            unsigned j, const Kernel& kernel);
  void compute_travel_time(const Vehicle* vehicle, const History* history, category_t category,
                           unsigned j, const Kernel& kernel);

 private:
  double _bandwidth;
};
