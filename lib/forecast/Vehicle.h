// One vehicle on one journey pattern: the trip it runs, the newest accepted positions of that trip
// in time order, and its start time.
//
// update_position is the gate for position data. The stored offsets never decrease along the
// buffer: small backward moves (within max_error) are clamped, larger ones and offsets that are not
// finite numbers are refused with invalid_update after two log lines. Not thread-safe: the caller
// serialises every call into the forecast library.
//
// Bound: a trip keeps at most max_positions positions (kMaxPositions unless given); past that the
// oldest goes. The forecast reads only what is kept: the kernel weighs the trajectories by the kept
// positions, and the passing time of a stop is interpolated between the kept positions around it
// (a stop passed before the oldest kept one: from offset 0 at the start time to it). The start
// time, set at the trip's first position, stays. kMaxPositions lies above the positions of any real
// trip (2.8 h at one position every 5 s), so only a vehicle whose trip never ends (references that
// never change, a vehicle parked on the route) reaches it; without it such a vehicle would keep
// every position for ever and each forecast's kernel, M positions x N trajectories, would grow
// with them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "lib/forecast/Position.h"
#include "lib/forecast/VehicleJourneyRef.h"
#include "lib/forecast/invalid_update.h"

class Vehicle {
 public:
  static constexpr unsigned kMaxPositions = 2048;

  // REQUIRES: max_positions >= 2 (a trip of one position is a new one to the journey).
  explicit Vehicle(const std::string& vehicleID, unsigned max_positions = kMaxPositions);
  Vehicle(const Vehicle&) = delete;
  Vehicle& operator=(const Vehicle&) = delete;

  unsigned size() const { return static_cast<unsigned>(_updates.size()); }
  // Position `index`, 0 the oldest; index < size().
  std::int64_t get_time(unsigned index) const { return _updates[index].time; }
  double get_offset(unsigned index) const { return _updates[index].offset; }
  // The newest position; 0 and 0.0 when there is none.
  std::int64_t get_last_time() const { return _updates.empty() ? 0 : _updates.back().time; }
  double get_last_offset() const { return _updates.empty() ? 0.0 : _updates.back().offset; }

  void set_start_time(std::int64_t start_time) { _start_time = start_time; }
  std::int64_t get_start_time() const { return _start_time; }

  // True when a position was accepted since the previous call (or a new trip began); counts
  // positions accepted, not kept, so a vehicle at the bound stays alive.
  bool is_alive();

  // Seconds at the fraction `linear` between position index - 1 and position index; for index 0
  // the start time stands in for position -1. index < size().
  double interpolate(unsigned index, double linear) const;

  // Stores a position of the trip `vehicleJourneyRef`; offset in route units, time in seconds,
  // max_error the backward move tolerated. Another trip with a later time than the newest position
  // starts a new trip: the buffer is cleared first (the caller then sets a new start time). At the
  // bound the oldest position goes (the new one itself, when it is a late one older than all).
  // Throws invalid_update (offset_out_of_range for an offset that is not finite,
  // decreasing_offsets for a backward move beyond max_error); the positions are then unchanged.
  void update_position(const VehicleJourneyRef& vehicleJourneyRef, double offset, std::int64_t time,
                       double max_error);

 private:
  [[noreturn]] void refuse(invalid_update::Cause cause, const char* msgID, double offset,
                           std::int64_t time, double max_error) const;
  // Counts the position just stored and drops the oldest beyond the bound.
  void accepted();

  std::string _vehicleID;
  VehicleJourneyRef _vehicleJourneyRef;
  std::deque<Position> _updates;
  std::int64_t _start_time;
  unsigned _max_positions;
  std::uint64_t _accepted;   // positions accepted on this trip
  std::uint64_t _last_size;  // _accepted at the previous liveness check
};
