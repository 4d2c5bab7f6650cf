#include "lib/forecast/Vehicle.h"

#include <algorithm>
#include <cassert>
#include <cmath>

#include "lib/logging/ZWLogger.h"

namespace {
const char kSource[] = "Vehicle::update_position";
}  // namespace

Vehicle::Vehicle(const std::string& vehicleID, unsigned max_positions)
    : _vehicleID(vehicleID),
      _start_time(0),
      _max_positions(max_positions),
      _accepted(0),
      _last_size(0) {
  assert(max_positions >= 2 && "a trip of one position is a new trip to the journey");
}

bool Vehicle::is_alive() {
  const bool alive = _accepted != _last_size;
  _last_size = _accepted;
  return alive;
}

void Vehicle::accepted() {
  ++_accepted;
  if (_updates.size() > _max_positions) _updates.pop_front();
}

double Vehicle::interpolate(unsigned index, double linear) const {
  const std::int64_t before = index == 0 ? _start_time : _updates[index - 1].time;
  return before + static_cast<double>(_updates[index].time - before) * linear;
}

void Vehicle::update_position(const VehicleJourneyRef& vehicleJourneyRef, double offset,
                              std::int64_t time, double max_error) {
  // A NaN would pass every comparison below and break the order of the buffer.
  if (!std::isfinite(offset)) {
    refuse(invalid_update::offset_out_of_range, "BQRZW0022E", offset, time, max_error);
  }

  // A late position of another trip is not a new trip: it is handled under the stored one.
  if (vehicleJourneyRef != _vehicleJourneyRef && get_last_time() < time) {
    _vehicleJourneyRef = vehicleJourneyRef;
    _updates.clear();
    _accepted = 0;
    _last_size = 0;
    ZWLogV(kSource, ZWLogger::ZWLogLevel::info, "BQRZW0032I", "%s%s", _vehicleID.c_str(),
           _vehicleJourneyRef.get_string().c_str());
  }

  if (_updates.empty()) {
    _updates.push_back({offset, time});
    accepted();
    return;
  }

  const Position& last = _updates.back();
  if (time >= last.time) {
    // The usual case: the newest position so far (or one of the same time as the newest).
    if (offset + max_error < last.offset) {
      refuse(invalid_update::decreasing_offsets, "BQRZW0021E", offset, time, max_error);
    }
    _updates.push_back({std::max(offset, last.offset), time});
    accepted();
    return;
  }

  // A late position: placed after every stored position of the same or an earlier time.
  const auto next =
      std::upper_bound(_updates.begin(), _updates.end(), time,
                       [](std::int64_t t, const Position& position) { return t < position.time; });
  if (next == _updates.begin()) {
    if (next->offset < offset - max_error) {
      refuse(invalid_update::decreasing_offsets, "BQRZW0021E", offset, time, max_error);
    }
    _updates.push_front({std::min(offset, next->offset), time});
    accepted();
    return;
  }
  const Position& prev = *(next - 1);
  if (offset + max_error < prev.offset || next->offset < offset - max_error) {
    refuse(invalid_update::decreasing_offsets, "BQRZW0021E", offset, time, max_error);
  }
  _updates.insert(next, {std::clamp(offset, prev.offset, next->offset), time});
  accepted();
}

void Vehicle::refuse(invalid_update::Cause cause, const char* msgID, double offset,
                     std::int64_t time, double max_error) const {
  invalid_update error(cause, _vehicleID, offset, time, max_error, &_updates);
  ZWLogV(kSource, ZWLogger::ZWLogLevel::error, msgID, "%e%s%s", offset, _vehicleID.c_str(),
         _vehicleJourneyRef.get_string().c_str());
  ZWLogger::Error(kSource, error.detail());
  throw error;
}
