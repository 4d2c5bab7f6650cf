// What the two baselines of the accuracy report rest on: the timetable's aimed arrivals and the
// delays the vehicles reported.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumo::accuracy {

// The aimed times of one service date, per journey and stop sequence (as in `dated_call`).
class Timetable {
 public:
  // Times in ns since the epoch, 0 where the timetable gives none.
  void add(const std::string& journey, std::int32_t stopseq, std::int64_t aimed_arrival_ns,
           std::int64_t aimed_departure_ns);
  // The aimed arrival, or the aimed departure for a call without arrival (a journey's first);
  // nothing when the call is unknown or has neither.
  std::optional<std::int64_t> aimedArrival(const std::string& journey, std::int32_t stopseq) const;

 private:
  std::unordered_map<std::string, std::int64_t> aimed_;  // key: journey '\n' stopseq
};

// The vehicle-activity rows' delay texts, per vehicle in record-time order.
class VehicleDelays {
 public:
  // Rows may come in any order; finish() must run after the last add and before any look-up.
  void add(const std::string& vehicle, std::int64_t record_time_ns, std::string delay);
  void finish();
  // The delay text of the vehicle's newest row at or before `t_ns` (of rows with equal times, the
  // one added last); nullptr when the vehicle has none.
  const std::string* newestAtOrBefore(const std::string& vehicle, std::int64_t t_ns) const;

 private:
  std::unordered_map<std::string, std::vector<std::pair<std::int64_t, std::string>>> rows_;
};

}  // namespace lumo::accuracy
