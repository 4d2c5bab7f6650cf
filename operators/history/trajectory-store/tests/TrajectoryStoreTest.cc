// The trajectory store on both backends, on a two-link shape (stops at 50, 1100 and 1950 m;
// sample interval 4: milestones every 200 m and at 1950) and journeys of known speed.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "lib/forecast/AllJourneys.h"
#include "operators/history/trajectory-store/ShapeMilestones.h"
#include "operators/history/trajectory-store/TrajectoryStore.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace JourneyShapeHistory {
namespace {

using FLQ::testing::OperatorHarness;
namespace db = lumo::database;

constexpr long long kNanos = 1000000000LL;
constexpr long long kDayStart = 1'765'670'400;  // 2025-12-14 00:00 UTC
constexpr double kSpeed = 10;                   // m/s
constexpr double kDwell = 30;                   // s at the middle stop
constexpr double kMiddle = 1100;                // m, the middle stop (no milestone)

class TrajectoryStoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  TrajectoryStoreTest() : pool_(db::testing::testSource(GetParam(), dir_, schema_), 1) {
    FLQ::setClock(&clock_);
    auto s = pool_.acquire();
    const char* network[] = {
        "INSERT INTO spatial_point VALUES (1, 47.0, 8.0)",
        "INSERT INTO spatial_point VALUES (2, 47.01, 8.0)",
        "INSERT INTO spatial_point VALUES (3, 47.02, 8.0)",
        "INSERT INTO route_link VALUES (10, 1, 2, 1100)",
        "INSERT INTO route_link VALUES (11, 2, 3, 900)",
        "INSERT INTO stop_link VALUES (100, 'S1', 'S2', 'Y', 50, 0)",
        "INSERT INTO stop_link VALUES (101, 'S2', 'S3', 'Y', 0, -50)",
        "INSERT INTO stop_link_route_link VALUES (100, 1, 10)",
        "INSERT INTO stop_link_route_link VALUES (101, 1, 11)",
        "INSERT INTO bus_stop VALUES ('S1', 47.0, 8.0)",
        "INSERT INTO bus_stop VALUES ('S2', 47.01, 8.0)",
        "INSERT INTO bus_stop VALUES ('S3', 47.02, 8.0)",
        "INSERT INTO journey_shape (id, mileage, createdat) VALUES (1, 1900, 0)",
        "INSERT INTO journey_shape_stop_link VALUES (1, 1, 100)",
        "INSERT INTO journey_shape_stop_link VALUES (1, 2, 101)",
        "INSERT INTO journey_pattern_shape (id, journeypatternref, journeyshaperef, createdat)"
        " VALUES (7, 'P', 1, 0)",
    };
    for (const char* sql : network) *s << sql;
  }
  ~TrajectoryStoreTest() override { FLQ::setClock(nullptr); }

  std::unique_ptr<OperatorHarness> store(const std::string& retention = "30") {
    std::map<std::string, std::string> c = {
        {"dbBackend", GetParam()}, {"dbHost", "127.0.0.1"}, {"dbPort", "1"},
        {"dbName", "lumo"},        {"dbSchema", schema_},   {"dbUser", ""},
        {"dbPassword", ""},        {"sampleInterval", "4"}, {"onRouteDistance", "30"},
        {"periodSeconds", "60"},   {"quietSeconds", "600"}, {"edgeMetres", "100"},
        {"retention", retention},  {"lookbackHours", "24"}};
    if (GetParam() == "postgresql") {
      std::string why;
      db::testing::PostgresServer* pg = db::testing::sharedPostgres(&why);
      c["dbPort"] = pg->portText();
      c["dbName"] = db::testing::PostgresServer::kDatabase;
      c["dbUser"] = db::testing::PostgresServer::kUser;
      c["dbPassword"] = db::testing::PostgresServer::kPassword;
    }
    return OperatorHarness::of<TrajectoryStore>({.name = "JourneyShapeHistory::TrajectoryStore",
                                                 .constants = c,
                                                 .inputs = 0,
                                                 .outputs = 0,
                                                 .dataDirectory = dir_.path()});
  }
  static TrajectoryStore& op(OperatorHarness& h) { return static_cast<TrajectoryStore&>(h.op()); }

  void assign(const std::string& journey) {
    *pool_.acquire() << "INSERT INTO journey_assignment VALUES (:j, '2025-12-14', 7, 0)",
        soci::use(journey);
  }
  // A journey from S1 (50 m) to S3 (1950 m) starting at `start_s`, a row every 10 s, a dwell at
  // S2, GPS noise of up to `noise_m` along and `distance_m` off the route; seen from `from_m` (a
  // tracker that joins mid-route, before S2) to `to_m`.
  void drive(const std::string& journey, long long start_s, double noise_m = 0,
             double distance_m = 5, double to_m = 1950, double from_m = 50) {
    auto s = pool_.acquire();
    std::mt19937 rng(static_cast<unsigned>(start_s));
    std::uniform_real_distribution<double> jitter(-noise_m, noise_m);
    for (double t = 0;; t += 10) {
      double offset = from_m + kSpeed * t;
      if (offset > kMiddle) offset = std::max(kMiddle, from_m + kSpeed * (t - kDwell));
      offset = std::min(offset, to_m);
      const long long at = (start_s + static_cast<long long>(t)) * kNanos;
      const double noisy = offset + jitter(rng);
      *s << "INSERT INTO projected_activity (datedvehiclejourneyref, dataframeref, vehicle,"
            " recordtime, rawlongitude, rawlatitude, projectedlongitude, projectedlatitude,"
            " projectedoffset, distance, atstop, speed, onroute, delay, validflag, timeoffset,"
            " neareststopid) VALUES (:j, '2025-12-14', 'V', :t, 0, 0, 0, 0, :o, :d, 'false', 10,"
            " 'true', '0', 'true', '0', 'S1')",
          soci::use(journey), soci::use(at), soci::use(noisy), soci::use(distance_m);
      if (offset >= to_m) break;
    }
  }
  // The expected passing time (s from milestone 1) at offset x.
  static double expected(double x) {
    const double t = (std::max(x, 50.0) - 50) / kSpeed;
    return x > kMiddle ? t + kDwell : t;
  }
  std::map<std::string, std::vector<int>> stored() {
    std::map<std::string, std::vector<int>> out;
    auto s = pool_.acquire();
    soci::rowset<soci::row> rows =
        (s->prepare
         << "SELECT t.datedvehiclejourneyref, p.time FROM journey_trajectory t"
            " JOIN journey_trajectory_point p ON p.batchref = t.id ORDER BY t.id, p.pointseq");
    for (const soci::row& r : rows) out[r.get<std::string>(0)].push_back(r.get<int>(1));
    return out;
  }

  db::testing::TempDir dir_;
  std::string schema_ = db::testing::uniqueSchema();
  db::ConnectionPool pool_;
  FLQ::ManualClock clock_{FLQ::timestamp(kDayStart + 12 * 3600, 0)};
};

TEST_P(TrajectoryStoreTest, FinishedJourneysAreStoredAtThePublishedMilestonesWithinASecond) {
  const long long now = kDayStart + 12 * 3600;
  assign("J1");
  drive("J1", now - 3600, 3);  // finished, with noise
  assign("J2");
  drive("J2", now - 100);   // still running
  drive("J3", now - 3600);  // unassigned
  assign("J4");
  drive("J4", now - 3600, 0, 500);  // off the route
  assign("J5");
  drive("J5", now - 3600, 0, 5, 900);  // stops short of the end: uncovered
  assign("J6");
  drive("J6", now - 3600, 0, 5, 1950, 600);  // first seen mid-route: uncovered
  auto h = store();
  op(*h).storeFinishedJourneys();
  op(*h).storeFinishedJourneys();  // a rerun stores nothing twice and counts nothing twice

  const auto milestones = LoadShapeMilestones(*pool_.acquire(), 7, 4);
  ASSERT_TRUE(milestones);
  ASSERT_EQ(milestones->offsets_m.size(), 11u);
  const auto trajectories = stored();
  ASSERT_EQ(trajectories.size(), 1u);
  const std::vector<int>& times = trajectories.at("J1");
  ASSERT_EQ(times.size(), milestones->offsets_m.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    SCOPED_TRACE(milestones->offsets_m[i]);
    EXPECT_NEAR(times[i], expected(milestones->offsets_m[i]), 1.0);
  }
  EXPECT_EQ(h->metric("nTrajectoriesStored"), 1);
  EXPECT_EQ(h->metric("nJourneysUnassigned"), 1);
  EXPECT_EQ(h->metric("nJourneysUncovered"), 3);
  EXPECT_EQ(h->metric("nJourneysFirstSeenPastEdge"), 1);
  // Said once each, when judged: an agency whose trackers join mid-route gets no history.
  const struct {
    const char* journey;
    std::string says;
  } said[] = {
      {"J6",
       "journey J6 of 2025-12-14 is not stored as history: it was first seen on the route at "
       "600 m along its shape, more than edgeMetres (100 m) past the milestone at 0 m"},
      {"J5",
       "journey J5 of 2025-12-14 is not stored as history: it was last seen on the route at "
       "900 m along its shape, more than edgeMetres (100 m) before the milestone at 1200 m"},
  };
  for (const auto& s : said) {
    SCOPED_TRACE(s.journey);
    int lines = 0;
    for (const auto& record : h->logRecords()) {
      lines += record.text.find(s.says) != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(lines, 1);
  }

  // The forecast library takes the list against the published milestones.
  AllJourneys journeys;
  journeys.initialize("KernelRegression", {}, {1.0}, "arrival", 10, "random");
  EXPECT_NO_THROW(journeys.read_milestones("P", 1, 7, milestones->offsets_m));
  EXPECT_NO_THROW(journeys.read_history("P", 1, 7, 1, times));

  // Once the running journey has been quiet long enough it is stored too, with a higher id.
  clock_.advanceSeconds(3600);
  op(*h).storeFinishedJourneys();
  EXPECT_EQ(stored().size(), 2u);
  long long first = 0, second = 0;
  *pool_.acquire() << "SELECT id FROM journey_trajectory WHERE datedvehiclejourneyref = 'J1'",
      soci::into(first);
  *pool_.acquire() << "SELECT id FROM journey_trajectory WHERE datedvehiclejourneyref = 'J2'",
      soci::into(second);
  EXPECT_GT(second, first);
}

TEST_P(TrajectoryStoreTest, KeepsTheNewestRetentionPerShape) {
  const long long now = kDayStart + 12 * 3600;
  for (int j = 1; j <= 4; ++j) {
    assign("J" + std::to_string(j));
    drive("J" + std::to_string(j), now - 5 * 3600 + j * 600);
  }
  auto h = store("2");
  op(*h).storeFinishedJourneys();
  const auto trajectories = stored();
  EXPECT_EQ(trajectories.size(), 2u);
  EXPECT_TRUE(trajectories.contains("J3") && trajectories.contains("J4"));
  int points = 0;
  *pool_.acquire() << "SELECT COUNT(*) FROM journey_trajectory_point", soci::into(points);
  EXPECT_EQ(points, 22);
  op(*h).storeFinishedJourneys();  // the deleted ones are not stored again from the rows
  EXPECT_EQ(h->metric("nTrajectoriesStored"), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, TrajectoryStoreTest, ::testing::Values("sqlite", "postgresql"));

// The server restarted under the store: the pass that meets the dead session fails and is logged,
// and the next one connects again and stores.
class TrajectoryStoreRestartTest : public TrajectoryStoreTest {};

TEST_P(TrajectoryStoreRestartTest, StoresAgainAfterTheServerRestarted) {
  const long long now = kDayStart + 12 * 3600;
  assign("J1");
  drive("J1", now - 300);  // still running at the first pass
  auto h = store();
  op(*h).storeFinishedJourneys();
  EXPECT_EQ(h->metric("nTrajectoriesStored"), 0);
  std::string why;
  db::testing::PostgresServer* pg = db::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  pg->stop();
  op(*h).storeFinishedJourneys();
  EXPECT_TRUE(h->logged("storing trajectories failed"));
  ASSERT_TRUE(pg->startAgain());
  clock_.advanceSeconds(3600);
  op(*h).storeFinishedJourneys();
  EXPECT_EQ(h->metric("nTrajectoriesStored"), 1);
}

INSTANTIATE_TEST_SUITE_P(Server, TrajectoryStoreRestartTest, ::testing::Values("postgresql"));

}  // namespace
}  // namespace JourneyShapeHistory
