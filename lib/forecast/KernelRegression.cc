#include "lib/forecast/KernelRegression.h"

#include <cmath>
#include <cstdint>
#include <exception>
#include <iostream>

#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/History.h"
#include "lib/forecast/Vehicle.h"

KernelRegression::KernelRegression(Forecast* forecast, const BusRoute* bus_route,
                                   const std::vector<std::string>& string_parameter,
                                   const std::vector<double>& double_parameter)
    : ForecastAlgorithm(forecast, bus_route, string_parameter, double_parameter) {
  if (double_parameter.empty()) {
    std::cerr << "parameter 'bandwidth' of KernelRegression is missing." << std::endl;
    throw std::exception();
  }
  // Written so that NaN is refused as well.
  if (!(double_parameter[0] > 0.0)) {
    std::cerr << "parameter 'bandwidth' of KernelRegression needs to be strictly positive."
              << std::endl;
    throw std::exception();
  }
  _bandwidth = double_parameter[0];
}

KernelRegression::~KernelRegression() = default;

namespace {

// The trajectories of a history as rows of times, fetched once per forecast call: reaching a
// trajectory through the history's queue on every read costs more than the arithmetic.
std::vector<const int*> rows_of(const History& history) {
  std::vector<const int*> rows(history.size());
  for (unsigned k = 0; k < history.size(); ++k) rows[k] = history[k].data();
  return rows;
}

// Seconds of a trajectory between milestone index - 1 and milestone index, as
// History::interpolate computes them.
inline double time_at(const int* row, unsigned index, double linear) {
  if (index == 0) return 0.0;
  const double t0 = row[index - 1];
  const double t1 = row[index];
  return (t1 - t0) * linear + t0;
}

// Weighted mean and variance of the trajectories' times from `from` to `to` (seconds per
// trajectory, in history order).
struct Moments {
  double mean;
  double var;
};

Moments weighted_moments(const std::vector<double>& from, const std::vector<double>& to,
                         const Kernel& kernel) {
  double mean = 0.0;
  double var = 0.0;
  for (unsigned k = 0; k < from.size(); ++k) {
    const double i_delata = to[k] - from[k];
    const double tmp = kernel[k] * i_delata;
    mean += tmp;
    var += i_delata * tmp;
  }
  const double conditional_mean = kernel.normalize(mean);
  return {conditional_mean, kernel.normalize(var) - conditional_mean * conditional_mean};
}

// Every trajectory's time at `offset`, in history order.
void times_at(const BusRoute& route, const std::vector<const int*>& rows, double offset,
              std::vector<double>& times) {
  unsigned index = 0;
  double linear = 0.0;
  route.get_interpolation_parameters(offset, index, linear);
  times.resize(rows.size());
  for (unsigned k = 0; k < rows.size(); ++k) times[k] = time_at(rows[k], index, linear);
}

// The arrival time is the last position's time plus the weighted mean of the trajectories'
// elapsed times from the current offset to the stop; the start time enters through the kernel
// only. The lower bound is never before the last position's time.
void fill_arrival(Time& entry, std::int64_t last_time, const Moments& moments) {
  const double conditional_var = moments.var < 0.0 ? 0.0 : moments.var;
  const double arrival_time = static_cast<double>(last_time) + moments.mean;
  const double conditional_std = std::sqrt(conditional_var);
  entry._time = ForecastAlgorithm::round(arrival_time);
  entry._upper_confidence_bound = ForecastAlgorithm::round(arrival_time + conditional_std);
  entry._conditional_var = conditional_var;
  entry._conditional_mean = moments.mean;
  const std::int64_t lower = ForecastAlgorithm::round(arrival_time - conditional_std);
  entry._lower_confidence_bound = last_time > lower ? last_time : lower;
}

// The whole link is predicted, also the one the vehicle is on: its position enters through the
// kernel only. The lower bound is never below 0.
void fill_travel(Time& entry, const Moments& moments) {
  double conditional_var = moments.var;
  double conditional_std = 0.0;
  if (conditional_var < 0.0) {
    conditional_var = 0.0;
  } else {
    conditional_std = std::sqrt(conditional_var);
  }
  entry._time = ForecastAlgorithm::round(moments.mean);
  entry._upper_confidence_bound = ForecastAlgorithm::round(moments.mean + conditional_std);
  const std::int64_t lower = ForecastAlgorithm::round(moments.mean - conditional_std);
  entry._lower_confidence_bound = lower < 0 ? 0 : lower;
  entry._conditional_var = conditional_var;
  entry._conditional_mean = moments.mean;
}

// Positions (in the kernel) and stops (in the arrival forecast) are handled in blocks of this
// many: each keeps its own running sums over the trajectories, in trajectory order, so the result
// is the same as one at a time, while the interleaved sums do not wait on each other.
constexpr unsigned kBlock = 4;

// Adds to the log-weights the terms of the vehicle's positions first .. first + B - 1.
template <unsigned B>
void add_positions(Kernel& kernel, const Vehicle& vehicle, unsigned first, const BusRoute& route,
                   const std::vector<const int*>& rows, double bandwidth, std::vector<double>& at) {
  const unsigned n = static_cast<unsigned>(rows.size());
  unsigned index[B];
  double linear[B];
  for (unsigned b = 0; b < B; ++b) {
    route.get_interpolation_parameters(vehicle.get_offset(first + b), index[b], linear[b]);
  }
  double mean[B] = {};
  double var[B] = {};
  for (unsigned k = 0; k < n; ++k) {
    for (unsigned b = 0; b < B; ++b) {
      const double h = time_at(rows[k], index[b], linear[b]);
      at[b * n + k] = h;
      mean[b] += h;
      var[b] += h * h;
    }
  }
  const double n_count = static_cast<double>(n);
  const double n_squared = static_cast<double>(n * n);
  double elapsed[B];
  double scale[B];
  for (unsigned b = 0; b < B; ++b) {
    double var_j = var[b] / n_count - (mean[b] * mean[b]) / n_squared;
    if (var_j < 1.0) var_j = 1.0;
    elapsed[b] = static_cast<double>(vehicle.get_time(first + b) - vehicle.get_start_time());
    scale[b] = var_j * bandwidth;
  }
  // Each weight takes the terms of the positions in their order; the weights are independent of
  // each other, so this loop runs over several at once.
  double* weight = &kernel[0];
  for (unsigned b = 0; b < B; ++b) {
    const double* h = &at[b * n];
    for (unsigned k = 0; k < n; ++k) {
      const double d = h[k] - elapsed[b];
      weight[k] = weight[k] - (d / scale[b]) * d;
    }
  }
}

// Fills the arrival entries of stops first .. first + B - 1 from the trajectories' times at the
// current position.
template <unsigned B>
void arrival_block(Forecast& forecast, unsigned first, const BusRoute& route,
                   const std::vector<const int*>& rows, const std::vector<double>& current,
                   const Kernel& kernel, std::int64_t last_time) {
  unsigned index[B];
  double linear[B];
  for (unsigned b = 0; b < B; ++b) {
    route.get_interpolation_parameters(route.get_offset(first + b), index[b], linear[b]);
  }
  double mean[B] = {};
  double var[B] = {};
  for (unsigned k = 0; k < rows.size(); ++k) {
    for (unsigned b = 0; b < B; ++b) {
      const double i_delata = time_at(rows[k], index[b], linear[b]) - current[k];
      const double tmp = kernel[k] * i_delata;
      mean[b] += tmp;
      var[b] += i_delata * tmp;
    }
  }
  for (unsigned b = 0; b < B; ++b) {
    const double conditional_mean = kernel.normalize(mean[b]);
    fill_arrival(
        forecast[first + b], last_time,
        {conditional_mean, kernel.normalize(var[b]) - conditional_mean * conditional_mean});
  }
}

}  // namespace

// The log-weight of trajectory k sums, over the vehicle's positions j, -d^2 / (var_j * bandwidth)
// with d = H_k(offset_j) - (time_j - start): its deviation from the vehicle's elapsed time, scaled
// by the population variance of all trajectories at that offset (at least 1 s^2, so trajectories
// that agree exactly still count). Weights are then exp(log-weight - largest), so the largest is
// exactly 1.0 and only differences of log-weights matter.
void KernelRegression::compute_kernel(Kernel& kernel, const Vehicle* vehicle,
                                      const History* history, category_t) const {
  const unsigned n = history->size();
  const std::vector<const int*> rows = rows_of(*history);
  std::vector<double> at(kBlock * n);
  const unsigned positions = vehicle->size();
  unsigned j = 0;
  for (; j + kBlock <= positions; j += kBlock) {
    add_positions<kBlock>(kernel, *vehicle, j, *_bus_route, rows, _bandwidth, at);
  }
  for (; j < positions; ++j)
    add_positions<1>(kernel, *vehicle, j, *_bus_route, rows, _bandwidth, at);

  double max_kernel = kernel[0];
  for (unsigned k = 1; k < n; ++k) {
    if (kernel[k] > max_kernel) max_kernel = kernel[k];
  }
  double norm = 0.0;
  for (unsigned k = 0; k < n; ++k) {
    kernel[k] = std::exp(kernel[k] - max_kernel);
    norm = norm + kernel[k];
  }
  kernel.set_normalizer(norm);
}

void KernelRegression::forecast_arrival_times(const Vehicle* vehicle, const History* history,
                                              category_t category) {
  Kernel kernel(history->size(), 0.0);
  compute_kernel(kernel, vehicle, history, category);
  const unsigned next_stop = initialize_arrival_times(vehicle);
  _forecast->set_first_index(next_stop);
  const unsigned stops = _bus_route->get_nb_bus_stops();
  if (next_stop >= stops) return;
  // As compute_arrival_time for each stop ahead, with the times at the current position read once.
  const std::vector<const int*> rows = rows_of(*history);
  std::vector<double> current;
  times_at(*_bus_route, rows, vehicle->get_last_offset(), current);
  const std::int64_t last_time = vehicle->get_last_time();
  unsigned j = next_stop;
  for (; j + kBlock <= stops; j += kBlock) {
    arrival_block<kBlock>(*_forecast, j, *_bus_route, rows, current, kernel, last_time);
  }
  for (; j < stops; ++j) {
    arrival_block<1>(*_forecast, j, *_bus_route, rows, current, kernel, last_time);
  }
}

void KernelRegression::forecast_travel_times(const Vehicle* vehicle, const History* history,
                                             category_t category) {
  Kernel kernel(history->size(), 0.0);
  compute_kernel(kernel, vehicle, history, category);
  const unsigned next_stop = initialize_travel_times(vehicle);
  _forecast->set_first_index(next_stop - 1);
  const unsigned stops = _bus_route->get_nb_bus_stops();
  if (next_stop >= stops) return;
  // As compute_travel_time for each link ahead, each stop's times read once.
  const std::vector<const int*> rows = rows_of(*history);
  std::vector<double> previous;
  std::vector<double> next;
  times_at(*_bus_route, rows, _bus_route->get_offset(next_stop - 1), previous);
  for (unsigned j = next_stop; j < stops; ++j) {
    times_at(*_bus_route, rows, _bus_route->get_offset(j), next);
    fill_travel((*_forecast)[j - 1], weighted_moments(previous, next, kernel));
    previous.swap(next);
  }
}

void KernelRegression::compute_arrival_time(const Vehicle* vehicle, const History* history,
                                            category_t, unsigned j, const Kernel& kernel) {
  const std::vector<const int*> rows = rows_of(*history);
  std::vector<double> current;
  std::vector<double> at_stop;
  times_at(*_bus_route, rows, vehicle->get_last_offset(), current);
  times_at(*_bus_route, rows, _bus_route->get_offset(j), at_stop);
  fill_arrival((*_forecast)[j], vehicle->get_last_time(),
               weighted_moments(current, at_stop, kernel));
}

void KernelRegression::compute_travel_time(const Vehicle*, const History* history, category_t,
                                           unsigned j, const Kernel& kernel) {
  const std::vector<const int*> rows = rows_of(*history);
  std::vector<double> previous;
  std::vector<double> next;
  times_at(*_bus_route, rows, _bus_route->get_offset(j - 1), previous);
  times_at(*_bus_route, rows, _bus_route->get_offset(j), next);
  fill_travel((*_forecast)[j - 1], weighted_moments(previous, next, kernel));
}
