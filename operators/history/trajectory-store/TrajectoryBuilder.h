// One finished journey's passing times at its shape's milestones, from its projected rows.
//
// Give the milestone offsets in milestone order (metres along the shape, the first usually 0,
// before the first stop) and the rows in record-time order. Rows farther than onRouteDistance_m
// from the shape are not used, nor is a row behind the furthest offset reached so far (noise and
// backward jumps; a dwell repeats an offset and is kept). A milestone between two used rows gets
// the time interpolated linearly by offset between them, its first row at or beyond it and the row
// before; a milestone before the first or after the last used row takes that row's time when it
// lies within edge_m of it, else the journey is uncovered. Times are whole seconds (rounded) from
// milestone 1's, so they start at 0 and never decrease.
//
// Pure; no state, no logging.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace JourneyShapeHistory {

struct ProjectedPoint {
  double time_s = 0;      // record time, seconds
  double offset_m = 0;    // projected offset along the shape
  double distance_m = 0;  // distance from the shape
};

struct TrajectoryParams {
  double onRouteDistance_m = 50;
  double edge_m = 200;
};

enum class TrajectoryOutcome { kStored, kTooFewRows, kUncovered };

struct Trajectory {
  TrajectoryOutcome outcome = TrajectoryOutcome::kTooFewRows;
  std::vector<std::int32_t> time;  // one per milestone when kStored
  // When kUncovered: the first milestone out of reach and the used row nearest to it (metres along
  // the shape); row_m > milestone_m when the journey was first seen past that milestone.
  double milestone_m = 0;
  double row_m = 0;
};

// kTooFewRows when fewer than two rows are used; kUncovered when a milestone lies beyond edge_m
// of the used rows (milestone_m and row_m say which).
Trajectory BuildTrajectory(const std::vector<double>& milestones_m,
                           const std::vector<ProjectedPoint>& rows, const TrajectoryParams& params);

}  // namespace JourneyShapeHistory
