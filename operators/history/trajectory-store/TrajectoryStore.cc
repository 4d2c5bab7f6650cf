// Statements (docs/database.md): the finished journeys, grouped over the rows within the look-back
// (a journey's newest row is there when the journey counts at all), joined with their assignment
// and without a stored trajectory of the sample interval; a journey's rows by record time; one
// journey_trajectory row (RETURNING its id) and its points. Up to kJourneysPerTransaction
// trajectories share a transaction (whole ones: none is ever split), with the points of the
// written shapes' trajectories beyond the newest `retention` deleted, and those trajectory rows
// too once they were stored before the look-back.
#include "operators/history/trajectory-store/TrajectoryStore.h"

#include <soci/soci.h>

#include <cmath>
#include <vector>

#include "operators/history/trajectory-store/RowValues.h"
#include "platform/database/ConnectionUrl.h"
#include "platform/database/LockWaitAtStart.h"
#include "platform/database/MigrationAtStart.h"
#include "platform/database/Secret.h"
#include "platform/database/SharedDatabaseSettings.h"
#include "platform/database/WriteTransaction.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"

namespace JourneyShapeHistory {
namespace {

constexpr long long kNanos = 1000000000LL;

long long nowNanos() {
  const FLQ::timestamp t = FLQ::Functions::Time::getTimestamp();
  return t.getSeconds() * kNanos + t.getNanoseconds();
}

}  // namespace

TrajectoryStore::TrajectoryStore(FLQ::OperatorContext& context)
    : Operator(context),
      stored_(getCustomMetric("nTrajectoriesStored")),
      unassigned_(getCustomMetric("nJourneysUnassigned")),
      uncovered_(getCustomMetric("nJourneysUncovered")),
      first_seen_past_edge_(getCustomMetric("nJourneysFirstSeenPastEdge")) {
  constexpr FLQ::ConstantRange<FLQ::float64> kMetres{.min = 0, .max = 100000};
  constexpr FLQ::ConstantRange<FLQ::float64> kDay{.min = 0, .max = 86400};
  sample_interval_ = context.requiredRTC<FLQ::int32>("sampleInterval", {.min = 1});
  params_.onRouteDistance_m = context.requiredRTC<FLQ::float64>("onRouteDistance", kMetres);
  params_.edge_m = context.requiredRTC<FLQ::float64>("edgeMetres", kMetres);
  period_s_ = context.requiredRTC<FLQ::float64>("periodSeconds",
                                                {.min = 0, .max = 86400, .above_min = true});
  quiet_s_ = context.requiredRTC<FLQ::float64>("quietSeconds", kDay);
  lookback_h_ = context.requiredRTC<FLQ::float64>("lookbackHours",
                                                  {.min = 0, .max = 8760, .above_min = true});
  retention_ = context.requiredRTC<FLQ::uint32>("retention", {.min = 1});

  lumo::database::ConnectionUrl url;
  initRTC("dbHost", url.host);
  initRTC("dbPort", url.port);
  initRTC("dbName", url.database);
  initRTC("dbSchema", url.schema);
  // dbRetryBufferRows and dbShutdownGraceSeconds are accepted and mean nothing here: the store
  // holds no records, and what a period leaves unstored the next start stores.
  const lumo::database::SharedDatabaseSettings shared =
      lumo::database::readSharedDatabaseSettings(context);
  try {
    lumo::database::DataSourceOptions options;
    options.backend = shared.backend;
    options.data_directory = getPE().getDataDirectory();
    options.busy_timeout_s = shared.busy_timeout_s;
    initRTC("dbUser", options.user);
    options.password = lumo::database::resolvePassword(getRTC<std::string>("dbPassword"),
                                                       shared.password_env, shared.password_file);
    // One writer: a second session would not make the store faster, only its order uncertain.
    pool_ = std::make_unique<lumo::database::ConnectionPool>(
        lumo::database::DataSource::resolve(url, options), 1);
    // The schema is created or migrated here, at start-up; another session's lock is waited out.
    pool_->watchMigration(lumo::database::migrationAtStart(getPE(), getName(), pool_->source()));
    lumo::database::LockWaitAtStart wait(getPE(), *pool_, getName());
    wait.run(lumo::database::LockWaitAtStart::kMigrationLock, [this] { pool_->acquire(); });
    wait.run("the table journey_trajectory", [this] {
      auto session = pool_->acquire();
      soci::indicator ind = soci::i_null;
      *session << "SELECT MAX(storedat) FROM journey_trajectory", soci::into(last_stored_at_, ind);
      if (ind != soci::i_ok) last_stored_at_ = 0;
    });
  } catch (const FLQ::FLQRuntimeException&) {
    throw;
  } catch (const std::exception& e) {
    const std::string why = pool_ ? pool_->source().scrub(e.what()) : std::string(e.what());
    throw FLQ::FLQRuntimeOperatorException("database unusable: " + why, getName());
  }
  parameters_.add("sampleInterval", sample_interval_);
  parameters_.add("retention", retention_);
  stored_.setValue(0);
  unassigned_.setValue(0);
  uncovered_.setValue(0);
  first_seen_past_edge_.setValue(0);
  createThreads(1);
}

TrajectoryStore::~TrajectoryStore() = default;

void TrajectoryStore::process(FLQ::uint32) {
  while (!getShutdownRequested()) {
    storeFinishedJourneys();
    if (getPE().waitOnRuntimeClock(period_s_)) return;
  }
}

void TrajectoryStore::logError(const std::string& text) const {
  FLQ::write_log(FLQ::L_ERROR, FLQ::flqAppLogAspect("database"), getName(), __FILE__, __LINE__,
                 getName() + ": " + text);
}

// The statements of a pass, prepared once, with the variables they read and write.
struct TrajectoryStore::Statements {
  Statements(soci::session& s, const TrajectoryStore& store)
      : rows((s.prepare << "SELECT recordtime, projectedoffset, distance FROM projected_activity"
                           " WHERE datedvehiclejourneyref = :j AND dataframeref = :d"
                           " ORDER BY recordtime, id",
              soci::into(at), soci::into(offset), soci::into(distance), soci::use(journey),
              soci::use(frame))),
        trajectory((s.prepare << "INSERT INTO journey_trajectory (journeyshapeinjourneypattern_id,"
                                 " journeypatternref, datedvehiclejourneyref, dataframeref,"
                                 " sampleinterval, storedat)"
                                 " VALUES (:s, :p, :j, :d, :n, :t) RETURNING id",
                    soci::use(shape), soci::use(pattern), soci::use(journey), soci::use(frame),
                    soci::use(store.sample_interval_), soci::use(stored_at), soci::into(id))) {}

  // Rows are fetched kFetchRows at a time.
  static constexpr std::size_t kFetchRows = 256;
  std::vector<long long> at = std::vector<long long>(kFetchRows);
  std::vector<double> offset = std::vector<double>(kFetchRows);
  std::vector<double> distance = std::vector<double>(kFetchRows);
  std::string journey, frame, pattern;
  long long shape = 0, stored_at = 0, id = 0;
  soci::statement rows;
  soci::statement trajectory;
};

void TrajectoryStore::storeFinishedJourneys() {
  const long long now = nowNanos();
  const long long quiet = now - static_cast<long long>(quiet_s_ * kNanos);
  const long long lookback = now - static_cast<long long>(lookback_h_ * 3600 * kNanos);
  std::erase_if(skipped_, [&](const auto& entry) { return entry.second < lookback; });
  try {
    auto session = pool_->acquire();
    std::vector<Finished> finished;
    {
      soci::rowset<soci::row> rows =
          (session->prepare
               << "SELECT f.j, f.d, f.newest, a.journeyshapeinjourneypattern_id AS shape FROM"
                  " (SELECT datedvehiclejourneyref AS j, dataframeref AS d, MAX(recordtime) AS "
                  "newest"
                  " FROM projected_activity WHERE recordtime >= :lb"
                  " GROUP BY datedvehiclejourneyref, dataframeref HAVING MAX(recordtime) <= :q) f"
                  " LEFT JOIN journey_assignment a ON a.datedvehiclejourneyref = f.j AND a.date = "
                  "f.d"
                  " WHERE NOT EXISTS (SELECT 1 FROM journey_trajectory t"
                  " WHERE t.datedvehiclejourneyref = f.j AND t.dataframeref = f.d"
                  " AND t.sampleinterval = :si) ORDER BY f.newest, f.j, f.d",
           soci::use(lookback), soci::use(quiet), soci::use(sample_interval_));
      for (const soci::row& r : rows) {
        Finished f;
        f.key = {r.get<std::string>(0), r.get<std::string>(1)};
        f.last_ns = integerAt(r, 2);
        if (r.get_indicator(3) == soci::i_ok) f.shape = integerAt(r, 3);
        if (!skipped_.contains(f.key)) finished.push_back(std::move(f));
      }
    }
    for (std::size_t first = 0; first < finished.size(); first += kJourneysPerTransaction) {
      if (getShutdownRequested()) return;
      const std::size_t last = std::min(finished.size(), first + kJourneysPerTransaction);
      storeChunk(*session, finished, first, last, now, lookback);
    }
  } catch (const std::exception& e) {
    logError("storing trajectories failed, trying again next period: " +
             pool_->source().scrub(e.what()));
  }
}

void TrajectoryStore::skip(const Skipped& s) {
  skipped_[s.journey->key] = s.journey->last_ns;
  s.metric->incrementValue(1);
  if (s.first_seen_past_edge) first_seen_past_edge_.incrementValue(1);
  if (!s.said.empty()) {
    FLQ::write_log(FLQ::L_INFO, FLQ::flqAppLogAspect("history"), getName(), __FILE__, __LINE__,
                   getName() + ": " + s.said);
  }
}

TrajectoryStore::Skipped TrajectoryStore::uncovered(const Finished& journey,
                                                    const Trajectory& trajectory) const {
  const bool late = trajectory.row_m > trajectory.milestone_m;
  const auto metres = [](double m) { return std::to_string(std::lround(m)) + " m"; };
  const std::string where =
      late ? "was first seen on the route at " + metres(trajectory.row_m) +
                 " along its shape, more than edgeMetres (" + metres(params_.edge_m) +
                 ") past the milestone at " + metres(trajectory.milestone_m)
           : "was last seen on the route at " + metres(trajectory.row_m) +
                 " along its shape, more than edgeMetres (" + metres(params_.edge_m) +
                 ") before the milestone at " + metres(trajectory.milestone_m);
  return {&journey, &uncovered_,
          "journey " + journey.key.first + " of " + journey.key.second +
              " is not stored as history: it " + where +
              "; only a journey seen from within edgeMetres of its first milestone to within "
              "edgeMetres of its last is (counted in nJourneysUncovered)",
          late};
}

const ShapeMilestones* TrajectoryStore::milestonesOf(soci::session& session, long long shape) {
  auto it = milestones_.find(shape);
  if (it == milestones_.end()) {
    it = milestones_.emplace(shape, LoadShapeMilestones(session, shape, sample_interval_)).first;
  }
  return it->second ? &*it->second : nullptr;
}

void TrajectoryStore::storeChunk(soci::session& session, const std::vector<Finished>& finished,
                                 std::size_t first, std::size_t last, long long now_ns,
                                 long long lookback_ns) {
  std::vector<Skipped> skipped;
  std::map<long long, bool> shapes;  // shapes written to, for the retention
  std::size_t stored = 0;
  std::vector<ProjectedPoint> points;
  std::vector<long long> batch;
  std::vector<int> seq, time;
  // Reads, then writes: on SQLite the write lock is taken first, or a sink's commit between the
  // read and the first insert fails the whole pass with "database is locked".
  lumo::database::WriteTransaction tx(session);
  // SQLite commits only once the prepared statements are finished: they end with this scope.
  {
    Statements st(session, *this);
    for (std::size_t i = first; i < last; ++i) {
      const Finished& journey = finished[i];
      if (!journey.shape) {
        skipped.push_back({&journey, &unassigned_, ""});
        continue;
      }
      const ShapeMilestones* shape = milestonesOf(session, *journey.shape);
      if (shape == nullptr) {
        skipped.push_back({&journey, &uncovered_, ""});
        continue;
      }
      st.journey = journey.key.first;
      st.frame = journey.key.second;
      points.clear();
      st.at.resize(Statements::kFetchRows);
      st.offset.resize(Statements::kFetchRows);
      st.distance.resize(Statements::kFetchRows);
      if (st.rows.execute(true)) {
        do {
          for (std::size_t k = 0; k < st.at.size(); ++k) {
            points.push_back(
                {static_cast<double>(st.at[k]) / kNanos, st.offset[k], st.distance[k]});
          }
        } while (st.rows.fetch());
      }
      const Trajectory trajectory = BuildTrajectory(shape->offsets_m, points, params_);
      if (trajectory.outcome == TrajectoryOutcome::kUncovered) {
        skipped.push_back(uncovered(journey, trajectory));
        continue;
      }
      if (trajectory.outcome != TrajectoryOutcome::kStored) {
        skipped.push_back({&journey, &uncovered_, ""});
        continue;
      }
      st.shape = *journey.shape;
      st.pattern = shape->journeyPatternRef;
      // Never below an earlier stamp, even if the clock steps back: the history's initial load
      // reads by storedat what its update ids give by id, so both orders must agree.
      last_stored_at_ = std::max(last_stored_at_, now_ns);
      st.stored_at = last_stored_at_;
      st.trajectory.execute(true);
      batch.assign(trajectory.time.size(), st.id);
      seq.resize(trajectory.time.size());
      for (std::size_t k = 0; k < seq.size(); ++k) seq[k] = static_cast<int>(k + 1);
      time.assign(trajectory.time.begin(), trajectory.time.end());
      session << "INSERT INTO journey_trajectory_point (batchref, pointseq, time)"
                 " VALUES (:b, :q, :t)",
          soci::use(batch), soci::use(seq), soci::use(time);
      shapes[*journey.shape] = true;
      ++stored;
    }
  }
  const long long beyond = retention_;
  for (const auto& [shape_id, written] : shapes) {
    long long oldest_kept = 0;
    session << "SELECT id FROM journey_trajectory WHERE journeyshapeinjourneypattern_id = :s"
               " ORDER BY id DESC LIMIT 1 OFFSET :r",
        soci::use(shape_id), soci::use(beyond), soci::into(oldest_kept);
    if (!session.got_data()) continue;
    session << "DELETE FROM journey_trajectory_point WHERE batchref IN (SELECT id FROM"
               " journey_trajectory WHERE journeyshapeinjourneypattern_id = :s AND id <= :i)",
        soci::use(shape_id), soci::use(oldest_kept);
    // The rows stay while their journeys' projected rows are within the look-back: they mark the
    // journeys as stored, so a later period does not store them again.
    session << "DELETE FROM journey_trajectory WHERE journeyshapeinjourneypattern_id = :s"
               " AND id <= :i AND storedat < :lb",
        soci::use(shape_id), soci::use(oldest_kept), soci::use(lookback_ns);
  }
  tx.commit();
  stored_.incrementValue(static_cast<FLQ::int64>(stored));
  for (const Skipped& s : skipped) skip(s);
}

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::TrajectoryStore", TrajectoryStore);

}  // namespace JourneyShapeHistory
