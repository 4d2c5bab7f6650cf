// lumo stopped and started again at noon on a simulated clock, with the switches of app/lumo.yaml
// (the shape builder asks for history with query notices; the history loads at start): the
// trajectories stored before the restart must reach the prediction in the second run, for every
// shape that had them, and not only once a journey of the shape is stored again.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"
#include "operators/history/trajectory-store/ShapeMilestones.h"
#include "platform/database/ConnectionPool.h"

namespace {

using lumotest::WholeLumo;
namespace db = lumo::database;

constexpr std::int64_t kNoon = 1797249600;  // 2026-12-14T12:00:00Z
constexpr const char* kDay = "2026-12-14";
constexpr int kSampleInterval = 4;  // the deployed sample interval of the history
constexpr long long kNanos = 1000000000LL;

// Stores `journeys` trajectories of `shape`, an hour before noon, one time per milestone that the
// shape builder publishes for it.
void storeTrajectories(soci::session& s, long long shape, int journeys, long long& next_id) {
  const auto milestones = JourneyShapeHistory::LoadShapeMilestones(s, shape, kSampleInterval);
  ASSERT_TRUE(milestones) << "shape " << shape;
  const long long stored_at = (kNoon - 3600) * kNanos;
  for (int j = 0; j < journeys; ++j, ++next_id) {
    const std::string journey = "J-before-" + std::to_string(next_id), day = kDay;
    s << "INSERT INTO journey_trajectory (id, journeyshapeinjourneypattern_id, journeypatternref,"
         " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
         " VALUES (:i, :s, :p, :j, :d, :n, :t)",
        soci::use(next_id), soci::use(shape), soci::use(milestones->journeyPatternRef),
        soci::use(journey), soci::use(day), soci::use(kSampleInterval), soci::use(stored_at);
    for (int seq = 1; seq <= static_cast<int>(milestones->offsets_m.size()); ++seq) {
      const int time = (seq - 1) * (20 + j);
      s << "INSERT INTO journey_trajectory_point (batchref, pointseq, time) VALUES (:b, :q, :t)",
          soci::use(next_id), soci::use(seq), soci::use(time);
    }
  }
}

TEST(RestartHistory, TrajectoriesStoredBeforeARestartAtNoonReachThePrediction) {
  lumotest::WholeLumoOptions options;
  options.vehicles = 4;
  options.days = {{kDay, kNoon - 3 * 3600}};
  options.clock_start_s = kNoon - 600;
  std::string why;
  auto lumo = WholeLumo::make("lumo-restart-history", options, &why);
  ASSERT_NE(lumo, nullptr) << why;

  // The first run builds the day's shapes.
  ASSERT_TRUE(lumo->start()) << lumo->log(0);
  ASSERT_TRUE(lumo->waitForRefresh(kDay, 30)) << lumo->log(0);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(0);

  // History while lumo is down: a different number of journeys per shape, so the total the
  // prediction takes in tells whether every shape's history reached it.
  std::vector<long long> shapes;
  for (const auto& row : lumo->query("SELECT id FROM journey_pattern_shape ORDER BY id")) {
    shapes.push_back(std::stoll(row[0]));
  }
  ASSERT_EQ(shapes.size(), static_cast<std::size_t>(options.lines));
  {
    db::ConnectionUrl url;
    url.database = "lumo";
    db::DataSourceOptions source;
    source.data_directory = lumo->dataFolder().string();
    db::ConnectionPool pool(db::DataSource::resolve(url, source), 1);
    auto session = pool.acquire();
    long long next_id = 1;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
      storeTrajectories(*session, shapes[i], static_cast<int>(i) + 2, next_id);
    }
  }
  const long long stored = 2 + 3;  // 2 and 3 journeys for the two shapes

  lumo->setClock(kNoon);
  ASSERT_TRUE(lumo->start()) << lumo->log(1);
  // The shape builder's history query of every shape has been answered: the adapter handled
  // each query notice (and whatever it sends with it) before the query went out.
  const auto answered = lumo->dataFolder() / "history-update-id.csv";
  for (int i = 0; i < 600 && lumotest::lineCount(answered) < shapes.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(lumotest::lineCount(answered), shapes.size()) << lumo->log(1);
  ASSERT_EQ(lumo->stop(), 0) << lumo->log(1);

  const lumotest::Metrics metrics = lumo->metrics(1);
  EXPECT_EQ(metrics.at("etaFused::PredictionBasedETA").at("nHistoryTrajectories"), stored)
      << lumo->log(1);
}

}  // namespace
