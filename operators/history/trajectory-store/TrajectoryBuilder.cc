/*
 * Turns one journey's projected rows into whole-second passing times at the given milestone
 * offsets. Rows are first filtered into a sequence whose offsets never decrease, each milestone is
 * then placed among them by binary search, and the times are rebased on the first milestone's. The
 * helper builds the kUncovered result that BuildTrajectory returns as soon as one milestone is out
 * of reach.
 */
#include "operators/history/trajectory-store/TrajectoryBuilder.h"

#include <algorithm>
#include <cmath>

namespace JourneyShapeHistory {
namespace {

Trajectory uncovered(double milestone_m, double row_m) {
  Trajectory out;
  out.outcome = TrajectoryOutcome::kUncovered;
  out.milestone_m = milestone_m;
  out.row_m = row_m;
  return out;
}

}  // namespace

Trajectory BuildTrajectory(const std::vector<double>& milestones_m,
                           const std::vector<ProjectedPoint>& rows,
                           const TrajectoryParams& params) {
  Trajectory out;
  std::vector<ProjectedPoint> used;
  used.reserve(rows.size());
  for (const ProjectedPoint& r : rows) {
    // The negated comparison also drops a row whose distance is NaN, since every comparison with
    // NaN is false.
    if (!(r.distance_m <= params.onRouteDistance_m)) continue;
    if (!used.empty() && r.offset_m < used.back().offset_m) continue;
    used.push_back(r);
  }
  // With fewer than two used rows the default outcome, kTooFewRows, is returned with no times.
  if (used.size() < 2) return out;

  std::vector<double> at;
  at.reserve(milestones_m.size());
  for (const double x : milestones_m) {
    // lower_bound needs `used` sorted by offset, which the filter above guarantees; with equal
    // offsets it picks the first row at or beyond x.
    auto next = std::lower_bound(
        used.begin(), used.end(), x,
        [](const ProjectedPoint& p, double offset) { return p.offset_m < offset; });
    if (next == used.begin()) {
      if (next->offset_m - x > params.edge_m) return uncovered(x, next->offset_m);
      at.push_back(next->time_s);
    } else if (next == used.end()) {
      if (x - used.back().offset_m > params.edge_m) return uncovered(x, used.back().offset_m);
      at.push_back(used.back().time_s);
    } else {
      const ProjectedPoint& a = *(next - 1);
      const ProjectedPoint& b = *next;
      // Here a.offset_m < x <= b.offset_m, so the divisor is never zero; e.g. a at 150 m and 10 s,
      // b at 250 m and 20 s, x = 200 m gives 15 s.
      at.push_back(a.time_s + (x - a.offset_m) / (b.offset_m - a.offset_m) * (b.time_s - a.time_s));
    }
  }
  out.outcome = TrajectoryOutcome::kStored;
  for (const double t : at) {
    // Rebasing on the first milestone's time makes the list start at 0.
    out.time.push_back(static_cast<std::int32_t>(std::lround(t - at.front())));
  }
  return out;
}

}  // namespace JourneyShapeHistory
