// Two figures of the journey-shape history, on SQLite and on a throwaway PostgreSQL server, at log
// level error:
//  1. The initial load: 10,000 stored trajectories of 60 milestones on 500 shapes (600,000 point
//     rows) through JourneyPointHistory (hosted JDBCExecutor, journeyPoints) and the grouper
//     JourneyHistory under the host, against a plain SOCI SELECT of the same rows into typed
//     variables. Target: at least 0.5 x the plain rate.
//  2. The trajectory store: a day of 5,000 finished journeys of 240 projected rows each (61
//     milestones) stored by one pass, against a plain SELECT of those rows plus a plain INSERT of
//     the trajectories and their points in one transaction. Target: at most 1.5 x their time.
// Rows are generated inside the database (recursive WITH), the same statement on both backends.
//
// Usage: bench-history [sqlite|postgresql (default both)]
#include <soci/soci.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchArguments.h"
#include "operators/history/trajectory-store/TrajectoryStore.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using lumo::database::testing::PostgresServer;
using Clock = std::chrono::steady_clock;

// Trajectory i is put on shape 1 + i % kShapes, so each of the 500 shapes gets 10,000 / 500 = 20
// stored trajectories.
constexpr int kShapes = 500, kTrajectories = 10000, kMilestones = 60;
// The seeded projected_activity table holds 5,000 x 240 = 1,200,000 rows. The plain baseline
// writes 61 points per journey, a figure that does not depend on kRowsPerJourney.
constexpr int kJourneys = 5000, kRowsPerJourney = 240;
// seed sets its day start from this value as kNow - 7200 - 50,000 - 3,600 = kNow - 60,800 s. The
// first row of journey 1 then falls at kNow - 60,790 s, and the last row of journey 5,000 at kNow
// - 7,215 s.
constexpr long long kNow = 1'797'300'000;  // runtime clock of the store pass (seconds)

// Count increments this once per tuple. runBackend clears it before each timed application run, so
// the printed journey count comes from the last round.
long long g_counted = 0;
// Sink that only counts the tuples reaching it. Its registered kind lets initialLoad place it at
// the end of the pipeline by name.
class Count : public FLQ::Operator {
 public:
  explicit Count(FLQ::OperatorContext& c) : Operator(c) {}
  void process(const FLQ::Tuple&, FLQ::uint32) override { ++g_counted; }
  using Operator::process;
};
// The kind string given here must match the .kind used in initialLoad.
FLQ_REGISTER_OPERATOR("bench::HistoryCount", Count);

// One database to measure. port stays empty for SQLite, and directory serves both as the SQLite
// data location and as the pipeline's data directory.
struct Target {
  std::string backend;
  std::string port;
  std::string schema;
  std::string directory;
};

// Builds the connection used directly by seed and the plain baselines. For PostgreSQL, the
// database, user and password are replaced by the throwaway server's, and the password is wrapped
// in Secret.
lumo::database::DataSource dataSource(const Target& t) {
  lumo::database::ConnectionUrl url{"127.0.0.1", t.port, "lumo", t.schema};
  lumo::database::DataSourceOptions options;
  options.backend = t.backend;
  options.data_directory = t.directory;
  if (t.backend == "postgresql") {
    url.database = PostgresServer::kDatabase;
    options.user = PostgresServer::kUser;
    options.password = lumo::database::Secret(PostgresServer::kPassword);
  }
  return lumo::database::DataSource::resolve(url, options);
}

// Gives the same connection as string constants for the hosted operators. An empty port becomes
// "0", and the user and password stay empty except on PostgreSQL.
std::map<std::string, std::string> dbConstants(const Target& t) {
  std::map<std::string, std::string> c = {
      {"dbBackend", t.backend}, {"dbHost", "127.0.0.1"}, {"dbPort", t.port.empty() ? "0" : t.port},
      {"dbName", "lumo"},       {"dbSchema", t.schema},  {"dbUser", ""},
      {"dbPassword", ""}};
  if (t.backend == "postgresql") {
    c["dbName"] = PostgresServer::kDatabase;
    c["dbUser"] = PostgresServer::kUser;
    c["dbPassword"] = PostgresServer::kPassword;
  }
  return c;
}

// A counter 1..n as a recursive WITH named `name`(column).
std::string counter(const std::string& name, const std::string& column, int from, int to) {
  // For example, counter("n", "i", 1, 3) gives n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n
  // WHERE i < 3), which yields 1, 2, 3. Two such counters joined by a comma share one WITH
  // RECURSIVE, and selecting FROM both forms their cross product.
  return name + "(" + column + ") AS (SELECT " + std::to_string(from) + " UNION ALL SELECT " +
         column + " + 1 FROM " + name + " WHERE " + column + " < " + std::to_string(to) + ")";
}

// All the inserts run in one transaction and commit once. The sequence fix and ANALYZE come after
// the commit, so they see the full tables.
void seed(soci::session& s) {
  // One shape geometry (stops at 50, 3050 and 6000 m; 61 milestones at sample interval 2) used
  // by every journey pattern shape.
  const char* network[] = {
      "INSERT INTO spatial_point VALUES (1, 47.0, 8.0)",
      "INSERT INTO spatial_point VALUES (2, 47.03, 8.0)",
      "INSERT INTO spatial_point VALUES (3, 47.06, 8.0)",
      "INSERT INTO route_link VALUES (10, 1, 2, 3050)",
      "INSERT INTO route_link VALUES (11, 2, 3, 3000)",
      "INSERT INTO stop_link VALUES (100, 'S1', 'S2', 'Y', 50, 0)",
      "INSERT INTO stop_link VALUES (101, 'S2', 'S3', 'Y', 0, -50)",
      "INSERT INTO stop_link_route_link VALUES (100, 1, 10)",
      "INSERT INTO stop_link_route_link VALUES (101, 1, 11)",
      "INSERT INTO bus_stop VALUES ('S1', 47.0, 8.0)",
      "INSERT INTO bus_stop VALUES ('S2', 47.03, 8.0)",
      "INSERT INTO bus_stop VALUES ('S3', 47.06, 8.0)",
      "INSERT INTO journey_shape (id, mileage, createdat) VALUES (1, 5950, 0)",
      "INSERT INTO journey_shape_stop_link VALUES (1, 1, 100)",
      "INSERT INTO journey_shape_stop_link VALUES (1, 2, 101)",
  };
  // If any insert throws, the uncommitted soci::transaction rolls back when destroyed, leaving no
  // half-seeded tables.
  soci::transaction tx(s);
  for (const char* sql : network) s << sql;
  // Pattern shape i gets the reference 'P' || i, and every pattern shape points to the single
  // journey shape 1.
  s << "INSERT INTO journey_pattern_shape (id, journeypatternref, journeyshaperef, createdat)"
       " WITH RECURSIVE " +
           counter("n", "i", 1, kShapes) + " SELECT i, 'P' || i, 1, 0 FROM n";
  // The pattern reference is built from the same 1 + i % kShapes as the shape id, so trajectory
  // 500 lands on shape 1 with pattern 'P1'.
  s << "INSERT INTO journey_trajectory (id, journeyshapeinjourneypattern_id, journeypatternref,"
       " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
       " WITH RECURSIVE " +
           counter("n", "i", 1, kTrajectories) + " SELECT i, 1 + i % " + std::to_string(kShapes) +
           ", 'P' || (1 + i % " + std::to_string(kShapes) +
           "), 'T' || i, '2026-12-13', 2, 0 FROM n";
  // The cross join of 10,000 trajectories and 60 point numbers gives point q a time of (q - 1) *
  // 20 s, so each trajectory spans 0 to 1,180 s.
  s << "INSERT INTO journey_trajectory_point (batchref, pointseq, time) WITH RECURSIVE " +
           counter("n", "i", 1, kTrajectories) + ", " + counter("m", "q", 1, kMilestones) +
           " SELECT i, q, (q - 1) * 20 FROM n, m";
  // A day of journeys: journey j starts at j * 10 s, a row every 15 s, 25 m apart, ending two
  // hours before the store's pass.
  const long long day = (kNow - 7200 - kJourneys * 10LL - kRowsPerJourney * 15LL);
  // Here k runs from 0 to 239, so projectedoffset runs from 50 to 6,025 m. recordtime is the day's
  // seconds multiplied by 1,000,000,000, which makes it nanoseconds.
  s << "INSERT INTO projected_activity (datedvehiclejourneyref, dataframeref, vehicle, recordtime,"
       " rawlongitude, rawlatitude, projectedlongitude, projectedlatitude, projectedoffset,"
       " distance, atstop, speed, onroute, delay, validflag, timeoffset, neareststopid)"
       " WITH RECURSIVE " +
           counter("n", "j", 1, kJourneys) + ", " + counter("m", "k", 0, kRowsPerJourney - 1) +
           " SELECT 'J' || j, '2026-12-14', 'V', (CAST(" + std::to_string(day) + " AS BIGINT)" +
           " + j * 10 + k * 15) * 1000000000, 0, 0, 0, 0, 50 + k * 25.0, 5, 'false', 1.7, 'true',"
           " '0', 'true', '0', 'S1' FROM n, m";
  // Journey j is assigned to pattern shape 1 + j % kShapes, which spreads the 5,000 journeys at 10
  // per shape.
  s << "INSERT INTO journey_assignment WITH RECURSIVE " + counter("n", "j", 1, kJourneys) +
           " SELECT 'J' || j, '2026-12-14', 1 + j % " + std::to_string(kShapes) + ", 0 FROM n";
  tx.commit();
  // Moving the sequence past the 10,000 given ids keeps later inserts without an id, such as
  // plainStore's RETURNING id, from drawing an id already taken.
  if (s.get_backend_name() == "postgresql") {  // the ids above were given, not drawn
    s << "SELECT setval(pg_get_serial_sequence('journey_trajectory', 'id'), MAX(id))"
         " FROM journey_trajectory";
  }
  // Refreshes planner statistics after the bulk load, before any timed query runs.
  s << "ANALYZE";
}

// A Beacon emits one tuple with sampleInterval 2, and that tuple triggers the JDBCExecutor's
// journeyPoints call. The executor's output is grouped by JourneyHistory, and each group reaching
// count bumps g_counted.
FLQ::AppDescription initialLoad(const Target& t) {
  FLQ::AppDescription d;
  d.data_directory = t.directory;
  d.log_level = 0;
  FLQ::ProcessingElementDescription pe;
  pe.name = "shape-history";
  FLQ::OperatorDescription trigger{.name = "trigger", .kind = "Beacon"};
  trigger.constants = {
      {"type", "tuple<int32 sampleInterval>"}, {"iterations", "1"}, {"attr.sampleInterval", "2"}};
  FLQ::OperatorDescription points{.name = "JourneyPointHistory",
                                  .kind = "com.orvik.qrl.pendar.lumo.util::JDBCExecutor"};
  points.constants = dbConstants(t);
  // insert keeps the keys from dbConstants and adds the DAO selection and a pool of one
  // connection.
  points.constants.insert({{"dbPoolMaxSize", "1"},
                           {"dbDaoClass", "JourneyHistoryDAO"},
                           {"dbDaoMethod", "journeyPoints"},
                           {"serialize", "true"}});
  FLQ::OperatorDescription grouper{.name = "JourneyHistory",
                                   .kind = "JourneyShapeHistory::historyDBLoader::JourneyHistory"};
  grouper.constants = {{"initialCollection", "[]"}, {"groupPort", "0"},
                       {"resetGroups", "{}"},       {"punctuationPort", "0"},
                       {"initialGroups", "{}"},     {"logSource", "JourneyHistory"},
                       {"logKey", "BQRZW0024I"},    {"initialCount", "0"}};
  pe.operators = {trigger,
                  points,
                  grouper,
                  {.name = "count", .kind = "bench::HistoryCount", .inputs = 1, .outputs = 0}};
  // Each stream joins output port 0 of one operator to input port 0 of the next, forming a
  // straight chain.
  d.streams = {{{"trigger", 0}, {"JourneyPointHistory", 0}},
               {{"JourneyPointHistory", 0}, {"JourneyHistory", 0}},
               {{"JourneyHistory", 0}, {"count", 0}}};
  d.processing_elements.push_back(pe);
  return d;
}

double seconds(Clock::time_point since) {
  return std::chrono::duration<double>(Clock::now() - since).count();
}

// Returns the number of rows fetched, which runBackend uses as the row count for both the plain
// rate and the load rate.
long long plainPoints(soci::session& s) {
  long long batch = 0, shape = 0, count = 0;
  int seq = 0, time = 0;
  std::string pattern;
  // The window COUNT gives each row the number of points in its trajectory, which is 60 here.
  // Every column is bound to a typed variable and overwritten on each fetch.
  soci::statement st = (s.prepare << "SELECT p.batchref, t.journeyshapeinjourneypattern_id,"
                                     " t.journeypatternref, COUNT(*) OVER (PARTITION BY"
                                     " p.batchref), p.pointseq, p.time FROM journey_trajectory t"
                                     " JOIN journey_trajectory_point p ON p.batchref = t.id"
                                     " ORDER BY p.batchref, p.pointseq",
                        soci::into(batch), soci::into(shape), soci::into(pattern),
                        soci::into(count), soci::into(seq), soci::into(time));
  st.execute();
  long long n = 0;
  while (st.fetch()) ++n;
  return n;
}

// The physical work of a store pass: read the rows, insert trajectories and their points.
double plainStore(soci::session& s) {
  // The timed span covers the full SELECT, all 5,000 trajectory inserts with their points, and the
  // rollback.
  const Clock::time_point start = Clock::now();
  long long rows = 0, at = 0;
  double offset = 0, distance = 0;
  std::string journey;
  soci::statement st =
      (s.prepare << "SELECT datedvehiclejourneyref, recordtime, projectedoffset,"
                    " distance FROM projected_activity ORDER BY"
                    " datedvehiclejourneyref, dataframeref, recordtime",
       soci::into(journey), soci::into(at), soci::into(offset), soci::into(distance));
  st.execute();
  while (st.fetch()) ++rows;
  soci::transaction tx(s);
  // Each INSERT of points is given vectors of 61 values through soci::use, so one execution writes
  // all of a trajectory's points.
  std::vector<long long> batch(61);
  std::vector<int> seq(61), time(61);
  for (int j = 1; j <= kJourneys; ++j) {
    long long id = 0;
    const std::string ref = "K" + std::to_string(j);
    // The database draws the id and RETURNING hands it back, so the points below can reference the
    // new trajectory.
    s << "INSERT INTO journey_trajectory (journeyshapeinjourneypattern_id, journeypatternref,"
         " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
         " VALUES (1, 'P1', :j, '2026-12-14', 2, 0) RETURNING id",
        soci::use(ref), soci::into(id);
    for (int q = 0; q < 61; ++q) {
      batch[q] = id;
      seq[q] = q + 1;
      // Point q gets time q * 6 s, giving 0 to 360 s over the 61 points.
      time[q] = q * 6;
    }
    s << "INSERT INTO journey_trajectory_point (batchref, pointseq, time) VALUES (:b, :q, :t)",
        soci::use(batch), soci::use(seq), soci::use(time);
  }
  tx.rollback();  // leave the table as the store finds it
  return seconds(start);
}

// Seeds once, then times both figures. It returns 1 only when the initial-load application fails.
int runBackend(const Target& target) {
  lumo::database::ConnectionPool pool(dataSource(target), 1);
  {
    const Clock::time_point start = Clock::now();
    seed(*pool.acquire());
    std::printf("%-10s seeded in %.1f s\n", target.backend.c_str(), seconds(start));
  }
  // 1. Initial load, each best of two after a warm-up.
  double plain_s = 1e9, load_s = 1e9;
  long long plain_rows = 0;
  // Round 0 is a warm-up. Only rounds 1 and 2 can lower plain_s and load_s, so each figure is the
  // best of two.
  for (int round = 0; round < 3; ++round) {
    Clock::time_point start = Clock::now();
    plain_rows = plainPoints(*pool.acquire());
    if (round) plain_s = std::min(plain_s, seconds(start));
    // The application is built, and g_counted cleared, before start is taken, so only run() is
    // timed.
    FLQ::Application app(initialLoad(target));
    g_counted = 0;
    start = Clock::now();
    if (!app.run()) return 1;
    if (round) load_s = std::min(load_s, seconds(start));
  }
  std::printf(
      "%-10s initial load: %lld rows -> %lld journeys in %.3f s (%.0f rows/s); plain"
      " SELECT %.3f s (%.0f rows/s); ratio %.2f (target >= 0.5)\n",
      target.backend.c_str(), plain_rows, g_counted, load_s, plain_rows / load_s, plain_s,
      plain_rows / plain_s, plain_s / load_s);

  // 2. The store: the physical baseline (read + insert, rolled back), then one pass.
  const double physical_s = plainStore(*pool.acquire());
  // Fixes the runtime clock at kNow for the store pass. The seeded rows lie 7,215 to 60,790 s
  // before it, against quietSeconds 900 and lookbackHours 36, which is 129,600 s. The clock is
  // unset again right after the pass.
  FLQ::ManualClock clock{FLQ::timestamp(kNow, 0)};
  FLQ::setClock(&clock);
  auto constants = dbConstants(target);
  constants.insert({{"sampleInterval", "2"},
                    {"onRouteDistance", "50"},
                    {"edgeMetres", "200"},
                    {"periodSeconds", "300"},
                    {"quietSeconds", "900"},
                    {"lookbackHours", "36"},
                    {"retention", "1000"}});
  // The harness has no ports, so the pass is started by calling storeFinishedJourneys directly.
  auto h = FLQ::testing::OperatorHarness::of<JourneyShapeHistory::TrajectoryStore>(
      {.name = "store",
       .constants = constants,
       .inputs = 0,
       .outputs = 0,
       .dataDirectory = target.directory,
       .captureLog = false});
  const Clock::time_point start = Clock::now();
  static_cast<JourneyShapeHistory::TrajectoryStore&>(h->op()).storeFinishedJourneys();
  const double store_s = seconds(start);
  FLQ::setClock(nullptr);
  // The number of stored trajectories is read from the operator's metric and printed against the
  // 5,000 journeys seeded.
  std::printf(
      "%-10s store: %lld of %d journeys (%d rows each) in %.3f s; plain SELECT + INSERT"
      " %.3f s; ratio %.2f (target <= 1.5)\n",
      target.backend.c_str(), static_cast<long long>(h->metric("nTrajectoriesStored")), kJourneys,
      kRowsPerJourney, store_s, physical_s, store_s / physical_s);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Accepts at most one argument, which must be sqlite or postgresql. An empty result means both
  // backends run.
  const std::string only =
      lumobench::BenchArguments(argc, argv, "usage: bench-history [sqlite|postgresql]", 1)
          .oneOf(1, {"sqlite", "postgresql"});
  // Passes through only error records without a trace, which keeps the timed runs quiet.
  FLQ::setLogHandler([](const FLQ::LogRecord& r) {
    if (r.level == FLQ::L_ERROR && !r.trace) std::fprintf(stderr, "%s\n", r.text.c_str());
  });
  FLQ::logger_max_level = FLQ::L_ERROR;
  try {
    // mkdtemp replaces the XXXXXX in place. Both backends share the resulting directory, and it is
    // removed at the end.
    char tmpl[] = "/tmp/lumo-bench-history-XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    int rc = 0;
    // OR-ing the codes makes a SQLite failure still end with 1, while PostgreSQL is measured
    // anyway.
    if (only.empty() || only == "sqlite") rc |= runBackend({"sqlite", "", "lumo", dir});
    if (only.empty() || only == "postgresql") {
      std::string why;
      // The server is started only when PostgreSQL is requested. If it fails to start, the reason
      // is printed and main returns 1.
      std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
      if (!server) {
        std::fprintf(stderr, "PostgreSQL not started: %s\n", why.c_str());
        return 1;
      }
      // PostgreSQL uses the schema "bench", while SQLite uses "lumo".
      rc |= runBackend({"postgresql", server->portText(), "bench", dir});
    }
    std::filesystem::remove_all(dir);
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-history failed: %s\n", e.what());
    return 1;
  }
}
