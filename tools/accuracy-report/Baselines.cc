/*
 * Holds what the two baselines rest on. Timetable keeps one aimed time per journey and stop
 * sequence. VehicleDelays gathers delay rows per vehicle; finish() sorts each vehicle's rows by
 * record time so that newestAtOrBefore() can binary-search them. finish() must run after the last
 * add() and before any look-up, because the search assumes sorted rows.
 */
#include "tools/accuracy-report/Baselines.h"

#include <algorithm>

namespace lumo::accuracy {
namespace {

// The newline separates the two parts: journey "J1" with sequence 2 gives "J1\n2".
std::string callKey(const std::string& journey, std::int32_t stopseq) {
  return journey + '\n' + std::to_string(stopseq);
}

}  // namespace

void Timetable::add(const std::string& journey, std::int32_t stopseq, std::int64_t aimed_arrival_ns,
                    std::int64_t aimed_departure_ns) {
  // 0 stands for no time; the arrival wins, and the departure is used only when the arrival is 0.
  // When both are 0, nothing is stored and aimedArrival() returns nothing. A repeated call
  // overwrites the earlier one.
  const std::int64_t aimed = aimed_arrival_ns != 0 ? aimed_arrival_ns : aimed_departure_ns;
  if (aimed != 0) aimed_[callKey(journey, stopseq)] = aimed;
}

std::optional<std::int64_t> Timetable::aimedArrival(const std::string& journey,
                                                    std::int32_t stopseq) const {
  const auto it = aimed_.find(callKey(journey, stopseq));
  if (it == aimed_.end()) return std::nullopt;
  return it->second;
}

void VehicleDelays::add(const std::string& vehicle, std::int64_t record_time_ns,
                        std::string delay) {
  // Appended in arrival order; sorting waits for finish().
  rows_[vehicle].emplace_back(record_time_ns, std::move(delay));
}

void VehicleDelays::finish() {
  for (auto& [vehicle, rows] : rows_) {
    // stable_sort keeps rows with equal record times in the order they were added, so the last one
    // added stays the newest among them.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
}

const std::string* VehicleDelays::newestAtOrBefore(const std::string& vehicle,
                                                   std::int64_t t_ns) const {
  const auto it = rows_.find(vehicle);
  if (it == rows_.end()) return nullptr;
  const auto& rows = it->second;
  // Finds the first row strictly later than t_ns; the row before it is the newest at or before
  // t_ns. For example, with times 10, 20, 20, 30 and t_ns = 20, the search lands on 30 and the
  // second 20 is returned.
  const auto after =
      std::upper_bound(rows.begin(), rows.end(), t_ns,
                       [](std::int64_t t, const auto& row) { return t < row.first; });
  // Every row of the vehicle is later than t_ns.
  if (after == rows.begin()) return nullptr;
  return &std::prev(after)->second;
}

}  // namespace lumo::accuracy
