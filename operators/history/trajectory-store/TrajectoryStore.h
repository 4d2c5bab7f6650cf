// JourneyShapeHistory::TrajectoryStore: stores the trajectories of finished journeys from the
// projected rows, which the history loads and queries then read (docs/database.md, "Filling the
// trajectories"). No ports; one operator thread, the only writer of journey_trajectory.
//
// At start and then every periodSeconds: a journey (datedvehiclejourneyref, dataframeref) of
// projected_activity is finished when its newest row is older than quietSeconds by the runtime
// clock and not older than lookbackHours, and it is not stored yet for the sample interval. Its
// shape is its journey_assignment (date = data frame); its milestones are those the shape
// constructor publishes (ShapeMilestones.h); its times come from BuildTrajectory
// (TrajectoryBuilder.h). Trajectories are stored whole, up to 100 to a transaction, with the points
// of the shape's trajectories beyond the newest `retention` deleted (their rows follow once stored
// before the look-back: until then they mark the journey as stored), so the trajectory ids (the
// update ids) grow in the order the trajectories become readable, and storedat never decreases
// along them (a clock stepping back keeps the last stamp).
//
// Settings: the JDBC kinds' database settings (dbHost, dbPort, dbName, dbSchema, dbUser,
// dbPassword, and the shared ones of SharedDatabaseSettings, of which dbRetryBufferRows and
// dbShutdownGraceSeconds are accepted and ignored); sampleInterval (int32 text, at least 1, the
// shape constructor's), onRouteDistance and edgeMetres (metres, 0 to 100000), periodSeconds (above
// 0, up to 86400), quietSeconds (0 to 86400), lookbackHours (above 0, up to 8760), retention
// (uint32, at least 1). A value of the
// wrong form or out of range is refused through OperatorContext::refuseRTC; construction refuses
// an unusable database naming the operator.
//
// Metrics (one count per journey, however many periods see it): nTrajectoriesStored,
// nJourneysUnassigned (no assignment), nJourneysUncovered (a milestone beyond edgeMetres of the
// used rows, fewer than two used rows, or a shape whose milestones cannot be made), and among
// those nJourneysFirstSeenPastEdge (first seen on the route more than edgeMetres past its first
// milestone: a tracker that joins mid-route). A journey not stored for a milestone beyond
// edgeMetres is said in the log at info level when it is judged, once, with the milestone and the
// nearest position's offset, since a whole agency may give no history that way. A database
// failure is logged and the period ends; the next one tries again, on a new session when the
// server no longer answered the old one (ConnectionPool).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "operators/history/trajectory-store/ShapeMilestones.h"
#include "operators/history/trajectory-store/TrajectoryBuilder.h"
#include "platform/database/ConnectionPool.h"
#include "platform/runtime/Operator.h"

namespace JourneyShapeHistory {

class TrajectoryStore : public FLQ::Operator {
 public:
  explicit TrajectoryStore(FLQ::OperatorContext& context);
  ~TrajectoryStore() override;
  void process(FLQ::uint32 thread_index) override;
  using Operator::process;

  // One pass over the finished journeys, as a period does; for tests and the benchmark.
  void storeFinishedJourneys();

 private:
  using JourneyKey = std::pair<std::string, std::string>;  // journey, data frame
  struct Finished {
    JourneyKey key;
    long long last_ns = 0;
    std::optional<long long> shape;
  };
  struct Statements;
  // Fewer commits make a pass several times faster; a failure loses at most this many to the
  // next period.
  static constexpr std::size_t kJourneysPerTransaction = 100;
  // Stores finished[first, last) in one transaction; skipped journeys are counted once it
  // committed.
  void storeChunk(soci::session& session, const std::vector<Finished>& finished, std::size_t first,
                  std::size_t last, long long now_ns, long long lookback_ns);
  const ShapeMilestones* milestonesOf(soci::session& session, long long shape);
  // A journey not stored, with the count it goes to and what the log says of it (nothing when
  // empty); counted and said once the transaction that judged it committed.
  struct Skipped {
    const Finished* journey;
    FLQ::Metric* metric;
    std::string said;
    bool first_seen_past_edge = false;
  };
  void skip(const Skipped& skipped);
  // Why `journey` is not stored: a milestone beyond edgeMetres (BuildTrajectory's kUncovered).
  Skipped uncovered(const Finished& journey, const Trajectory& trajectory) const;
  void logError(const std::string& text) const;

  std::unique_ptr<lumo::database::ConnectionPool> pool_;
  FLQ::int32 sample_interval_ = 1;
  TrajectoryParams params_;
  FLQ::float64 period_s_ = 60;
  FLQ::float64 quiet_s_ = 600;
  FLQ::float64 lookback_h_ = 24;
  FLQ::uint32 retention_ = 30;
  long long last_stored_at_ = 0;  // newest storedat written (ns)
  // Milestones per shape id; shapes never change once stored. nullopt: cannot be made.
  std::map<long long, std::optional<ShapeMilestones>> milestones_;
  // Journeys skipped, with their newest row time, so each is counted once; forgotten once they
  // fall out of the look-back.
  std::map<JourneyKey, long long> skipped_;
  FLQ::Metric& stored_;
  FLQ::Metric& unassigned_;
  FLQ::Metric& uncovered_;
  FLQ::Metric& first_seen_past_edge_;
};

}  // namespace JourneyShapeHistory
