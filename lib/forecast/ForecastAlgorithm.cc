/*
 * Implements the base forecast method. compute_forecast sets quality and confidence, refuses
 * routes without milestones or calls without history, and otherwise hands over to the mode's
 * history-based forecast. The initialize_* methods fill the entries of stops or links already
 * passed from the vehicle's positions and return where forecasting begins. They use PassingTimes,
 * which walks the positions once because stops are visited in increasing offset. The history-free
 * forecast_* variants then mark every later entry unknown.
 */
#include "lib/forecast/ForecastAlgorithm.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "lib/forecast/BusRoute.h"
#include "lib/forecast/Forecast.h"
#include "lib/forecast/History.h"
#include "lib/forecast/Vehicle.h"
#include "lib/logging/ZWLogger.h"

namespace {

// Passing times of stops in increasing offset order. A stop at offset s (0 < s <= last offset) is
// passed between the first position at or beyond s and the one before it, interpolated linearly;
// before the first position the vehicle is taken to have been at offset 0 at its start time. The
// search resumes from the position found for the previous stop. REQUIRES: s <= the last offset.
class PassingTimes {
 public:
  explicit PassingTimes(const Vehicle& vehicle) : vehicle_(vehicle) {}

  // Example: positions at offsets 100 and 300 with times 1010 and 1050, start 1000. at(50) stays
  // on position 0 and gives 1000 + 10 * 0.5 = 1005. at(200) then moves to position 1 and gives
  // 1010 + 40 * 0.5 = 1030.
  double at(double s) {
    while (i_ + 1 < vehicle_.size() && vehicle_.get_offset(i_) < s) ++i_;
    if (i_ == 0) {
      const double ratio = s / vehicle_.get_offset(0);
      const std::int64_t start = vehicle_.get_start_time();
      return start + static_cast<double>(vehicle_.get_time(0) - start) * ratio;
    }
    const double before = vehicle_.get_offset(i_ - 1);
    const double ratio = (s - before) / (vehicle_.get_offset(i_) - before);
    const std::int64_t t0 = vehicle_.get_time(i_ - 1);
    return t0 + static_cast<double>(vehicle_.get_time(i_) - t0) * ratio;
  }

 private:
  const Vehicle& vehicle_;
  unsigned i_ = 0;
};

// An observed time has no spread: both bounds equal it.
void set_observed(Time& entry, std::int64_t time) {
  entry._time = time;
  entry._lower_confidence_bound = time;
  entry._upper_confidence_bound = time;
}

void set_unknown(Time& entry) {
  entry._time = 0;
  entry._lower_confidence_bound = 0;
  entry._upper_confidence_bound = std::numeric_limits<std::int64_t>::max();
}

}  // namespace

ForecastAlgorithm::ForecastAlgorithm(Forecast* forecast, const BusRoute* bus_route,
                                     const std::vector<std::string>&, const std::vector<double>&)
    : _forecast(forecast), _bus_route(bus_route) {}

ForecastAlgorithm::~ForecastAlgorithm() = default;

std::int64_t ForecastAlgorithm::round(double value) {
  return static_cast<std::int64_t>(std::floor(value + 0.5));
}

std::int64_t ForecastAlgorithm::compute_start_time(const Vehicle* vehicle, const History* history,
                                                   category_t) const {
  // Example: the first time is 1200 and two trajectories give 180 and 220 s at the first offset.
  // Their mean of 200 yields a start of 1000. The cast truncates the mean toward zero.
  const std::int64_t first_time = vehicle->get_time(0);
  if (_bus_route->get_nb_milestones() == 0 || history == nullptr) return first_time;
  unsigned index = 0;
  double linear = 0.0;
  _bus_route->get_interpolation_parameters(vehicle->get_offset(0), index, linear);
  double sum = 0.0;
  const unsigned n = history->size();
  for (unsigned k = 0; k < n; ++k) sum += history->interpolate(k, index, linear);
  return first_time - static_cast<std::int64_t>(sum / n);
}

void ForecastAlgorithm::compute_forecast(const Vehicle* vehicle, const History* history,
                                         category_t category) {
  static const char kSource[] = "ForecastAlgorithm::compute_forecast";
  // Quality is 1.0 on every path, the refusals included.
  _forecast->set_quality(1.0);
  // Without milestones the entries stay as they were and only the confidence drops to 0, whereas a
  // missing history resets the record.
  if (_bus_route->get_nb_milestones() == 0) {
    ZWLogger::InfoMessage(kSource, "BQRZW0028I");
    _forecast->set_confidence(0.0);
    return;
  }
  if (history == nullptr) {
    ZWLogger::InfoMessage(kSource, "BQRZW0027I");
    _forecast->reset();
    _forecast->set_confidence(0.0);
    return;
  }
  if (_forecast->get_mode() == Forecast::arrival) {
    forecast_arrival_times(vehicle, history, category);
  } else {
    forecast_travel_times(vehicle, history, category);
  }
  // Example: 3 stored trajectories give 1 - 1/sqrt(4) = 0.5, and more history raises the
  // confidence toward 1.
  const std::uint32_t n_plus_one = history->size() + 1;
  _forecast->set_confidence(1.0 - 1.0 / std::sqrt(static_cast<double>(n_plus_one)));
}

unsigned ForecastAlgorithm::initialize_arrival_times(const Vehicle* vehicle) {
  _forecast->set_first_index(0);
  const unsigned stops = _bus_route->get_nb_bus_stops();
  const double last_offset = vehicle->get_last_offset();
  PassingTimes passing(*vehicle);
  for (unsigned j = 0; j < stops; ++j) {
    const double s = _bus_route->get_offset(j);
    if (last_offset < s) return j;
    // A stop at offset 0 takes the start time directly instead of going through at(), which
    // divides by the first position's offset.
    set_observed((*_forecast)[j], s > 0.0 ? round(passing.at(s)) : vehicle->get_start_time());
  }
  return stops;
}

unsigned ForecastAlgorithm::initialize_travel_times(const Vehicle* vehicle) {
  _forecast->set_first_index(0);
  const unsigned stops = _bus_route->get_nb_bus_stops();
  if (stops < 2) return stops;
  const double last_offset = vehicle->get_last_offset();
  // The vehicle has not reached stop 1, so no link is complete and returning 1 makes link 0 the
  // first forecast.
  if (last_offset < _bus_route->get_offset(1)) return 1;
  PassingTimes passing(*vehicle);
  const double first = _bus_route->get_offset(0);
  double previous =
      first > 0.0 ? passing.at(first) : static_cast<double>(vehicle->get_start_time());
  for (unsigned j = 1; j < stops; ++j) {
    const double s = _bus_route->get_offset(j);
    if (last_offset < s) return j;
    const double passed = passing.at(s);
    // Entry j - 1 holds the link from stop j - 1 to stop j: the difference of their unrounded
    // passing times, rounded once.
    set_observed((*_forecast)[j - 1], round(passed - previous));
    previous = passed;
  }
  return stops;
}

void ForecastAlgorithm::forecast_arrival_times(const Vehicle* vehicle) {
  const unsigned next_stop = initialize_arrival_times(vehicle);
  _forecast->set_first_index(next_stop);
  for (unsigned j = next_stop; j < _bus_route->get_nb_bus_stops(); ++j) {
    set_unknown((*_forecast)[j]);
  }
}

void ForecastAlgorithm::forecast_travel_times(const Vehicle* vehicle) {
  const unsigned next_stop = initialize_travel_times(vehicle);
  // Link entries are numbered by their starting stop, so the first link not yet completed is
  // next_stop - 1.
  _forecast->set_first_index(next_stop - 1);
  for (unsigned j = next_stop; j < _bus_route->get_nb_bus_stops(); ++j) {
    set_unknown((*_forecast)[j - 1]);
  }
}

// The base's history-based forecasts write nothing, so with a history compute_forecast here
// changes only quality and confidence.
void ForecastAlgorithm::forecast_arrival_times(const Vehicle*, const History*, category_t) {}

void ForecastAlgorithm::forecast_travel_times(const Vehicle*, const History*, category_t) {}
