/*
 * Stores the milestones and the stops in deques and places an offset on the milestone grid for
 * interpolation. read_milestones and read_bus_stops each replace one list, while read rebuilds
 * both from a single list of offsets.
 */
#include "lib/forecast/BusRoute.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "lib/forecast/Journey.h"
#include "lib/logging/ZWLogger.h"

BusRoute::BusRoute(const Journey& journey) : _journey(journey) {}

void BusRoute::read_milestones(const std::vector<double>& offset_list) {
  _interpolation.assign(offset_list.begin(), offset_list.end());
}

void BusRoute::read_bus_stops(const std::vector<double>& offset_list,
                              const std::vector<std::string>& stopID_list) {
  _bus_stop.clear();
  for (std::size_t i = 0; i < offset_list.size(); ++i) {
    // The count follows offset_list: ids beyond its length are dropped.
    _bus_stop.push_back({offset_list[i], i < stopID_list.size() ? stopID_list[i] : std::string()});
  }
}

void BusRoute::read(const std::vector<double>& offset_list, const std::vector<bool>& isStop_list,
                    const std::vector<std::string>& stopID_list) {
  _interpolation.clear();
  _bus_stop.clear();
  for (std::size_t i = 0; i < offset_list.size(); ++i) {
    _interpolation.push_back(offset_list[i]);
    if (i < isStop_list.size() && isStop_list[i]) {
      _bus_stop.push_back(
          {offset_list[i], i < stopID_list.size() ? stopID_list[i] : std::string()});
    }
  }
}

bool BusRoute::identical_milestones(const std::vector<double>& milestones_offset_list) const {
  // The four-iterator std::equal also compares lengths, so a prefix of the stored milestones is
  // not identical.
  return std::equal(milestones_offset_list.begin(), milestones_offset_list.end(),
                    _interpolation.begin(), _interpolation.end());
}

bool BusRoute::is_in_range(double offset) const {
  if (_interpolation.empty()) return true;
  return _interpolation.front() <= offset && offset <= _interpolation.back();
}

bool BusRoute::is_in_termination_stop(double offset, double max_error) const {
  // Both bounds are strict: an offset equal to the last milestone is in range, not in the
  // termination stop, and a max_error of zero or less always gives false.
  const double last = _interpolation.back();
  return last < offset && last + max_error > offset;
}

// The stretch before the first milestone counts from offset 0, where every trajectory reads 0 s;
// an offset equal to an inner milestone m[j] falls at the start of the next stretch, (j + 1, 0.0).
void BusRoute::get_interpolation_parameters(double offset, unsigned& index, double& linear) const {
  const std::size_t n = _interpolation.size();
  const double last = _interpolation.back();
  // Written so that NaN is out of range too: it would otherwise leave the outputs unset.
  if (!(offset >= 0.0 && offset <= last)) {
    ZWLogV("BusRoute::get_interpolation_parameters", ZWLogger::ZWLogLevel::error, "BQRZW0020E",
           "%e%e%e%lld", offset, _interpolation.front(), last,
           static_cast<long long>(_journey.get_shapeVersionID()));
    std::ostringstream text;
    text << "offset " << offset << " out of range ["
         << "0"
         << "," << last << "]";
    throw std::invalid_argument(text.str());
  }
  if (offset < _interpolation.front()) {
    index = 0;
    // For example, with a first milestone at 100 an offset of 25 gives index 0 and linear 0.25.
    linear = offset / _interpolation.front();
    return;
  }
  // Handled apart because upper_bound would return end here, making k equal to the size and m[k]
  // out of bounds.
  if (offset == last) {
    index = static_cast<unsigned>(n - 1);
    linear = 1.0;
    return;
  }
  // Example: milestones 100, 200, 300 and offset 250; upper_bound finds 300, so k = 2 and linear =
  // (250 - 200) / (300 - 200) = 0.5.
  const auto upper = std::upper_bound(_interpolation.begin(), _interpolation.end(), offset);
  const std::size_t k = static_cast<std::size_t>(upper - _interpolation.begin());
  index = static_cast<unsigned>(k);
  linear = (offset - _interpolation[k - 1]) / (_interpolation[k] - _interpolation[k - 1]);
}
