// The checks a journey runs on a milestone list, a bus-stop list or a historical trajectory before
// storing it, against what the journey holds (or will hold, for an input that opens a new shape
// version). The first failing check logs its catalogue message through ZWLogV under the source of
// the journey operation and throws the matching error; nothing is changed.
//
// NaN and infinite offsets never pass: a first value that is NaN or -inf counts as negative, any
// other non-finite value as breaking the strict increase.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// `id` is the shape version id of the input. last_bus_stop: the last stored stop offset, if any;
// history_length: the length of the stored trajectories, if any. Throws invalid_milestones.
void check_milestones(std::int64_t id, const std::vector<double>& milestones,
                      std::optional<double> last_bus_stop, std::optional<unsigned> history_length);

// last_milestone: the last stored milestone, if any. Throws invalid_bus_stops.
void check_bus_stops(std::int64_t id, const std::vector<double>& offsets,
                     std::optional<double> last_milestone);

// nb_milestones: the number of stored milestones, if any; history_size: trajectories held by the
// history of the trajectory's category; history_length: the length of the stored trajectories, if
// any. Throws invalid_history.
void check_history(std::int64_t id, const std::vector<int>& trajectory,
                   std::optional<unsigned> nb_milestones, unsigned history_size,
                   std::optional<unsigned> history_length);
