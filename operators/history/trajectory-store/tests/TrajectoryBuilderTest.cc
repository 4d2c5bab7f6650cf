// BuildTrajectory on hand-made rows: interpolation, dwell, rows behind or off the route, the edges.
#include <gtest/gtest.h>

#include "operators/history/trajectory-store/TrajectoryBuilder.h"

namespace JourneyShapeHistory {
namespace {

TEST(TrajectoryBuilder, CaseTable) {
  const std::vector<double> milestones = {0, 100, 200, 300};
  // A row counts as on the route only within 50 m of it (the case with distances 51 and 80 uses
  // none), and a milestone may lie up to 60 m beyond the used rows: milestone 0 is 50 m before the
  // first row in the first case, but 70 m in the fifth.
  const TrajectoryParams params{.onRouteDistance_m = 50, .edge_m = 60};
  struct Case {
    const char* name;
    std::vector<ProjectedPoint> rows;
    TrajectoryOutcome outcome;
    // Seconds from milestone 1 at each milestone; empty in every case that is not stored.
    std::vector<std::int32_t> time;
    double milestone_m = 0;  // when uncovered, the milestone out of reach
    double row_m = 0;        // and the used row nearest to it
  };
  // Worked example, the fourth case: milestone 200 falls between 100 m at 10 s and 250 m at 20 s,
  // giving 16.67 s, expected as 17; milestone 300 lies 50 m past the last row, inside the edge,
  // and takes that row's 20 s.
  const std::vector<Case> cases = {
      {"interpolated from milestone 1, which lies before the first row",
       {{1000, 50, 0}, {1010, 150, 0}, {1020, 250, 0}, {1030, 300, 0}},
       TrajectoryOutcome::kStored,
       {0, 5, 15, 30}},
      {"a dwell: the milestone passes on arrival, the wait counts towards the next",
       {{0, 50, 0}, {5, 100, 0}, {35, 100, 0}, {45, 200, 0}, {55, 300, 0}},
       TrajectoryOutcome::kStored,
       {0, 5, 45, 55}},
      {"a row behind the furthest offset and an off-route row are not used",
       {{0, 40, 0}, {10, 140, 0}, {12, 120, 0}, {15, 290, 500}, {20, 240, 0}, {25, 300, 0}},
       TrajectoryOutcome::kStored,
       {0, 6, 16, 25}},
      {"last milestone within the edge after the last row",
       {{0, 0, 0}, {10, 100, 0}, {20, 250, 0}},
       TrajectoryOutcome::kStored,
       {0, 10, 17, 20}},
      {"first row beyond the edge of milestone 1",
       {{0, 70, 0}, {10, 300, 0}},
       TrajectoryOutcome::kUncovered,
       {},
       0,
       70},
      {"first seen mid-route, rows off the route before",
       {{0, 10, 80}, {5, 150, 0}, {10, 300, 0}},
       TrajectoryOutcome::kUncovered,
       {},
       0,
       150},
      {"last row short of the last milestone by more than the edge",
       {{0, 0, 0}, {10, 200, 0}},
       TrajectoryOutcome::kUncovered,
       {},
       300,
       200},
      {"all off the route", {{0, 0, 51}, {10, 300, 80}}, TrajectoryOutcome::kTooFewRows, {}},
      {"one row", {{0, 0, 0}}, TrajectoryOutcome::kTooFewRows, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Trajectory t = BuildTrajectory(milestones, c.rows, params);
    EXPECT_EQ(t.outcome, c.outcome);
    // Compared for every case, so a trajectory that is not stored must carry no times.
    EXPECT_EQ(t.time, c.time);
    if (c.outcome == TrajectoryOutcome::kUncovered) {
      EXPECT_EQ(t.milestone_m, c.milestone_m);
      EXPECT_EQ(t.row_m, c.row_m);
    }
  }
}

}  // namespace
}  // namespace JourneyShapeHistory
