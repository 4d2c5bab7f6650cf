// lumo runs shape-history.yaml on a seeded SQLite file: two stored trajectories of shape 7, and
// the projected rows of a finished journey that the store turns into a third. A submit notice
// appended to the notice file sends the ring (two records); a query notice then brings the stored
// journey back through the database, the result files and their readers as a delta. Every record
// in the history file is as long as the shape's published milestone list.
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "operators/history/trajectory-store/ShapeMilestones.h"
#include "platform/database/ConnectionPool.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
namespace db = lumo::database;

// Nanoseconds per second; projected_activity.recordtime is written in nanoseconds.
constexpr long long kNanos = 1000000000LL;

// A trailing newline yields no empty last element, so a file of n appended records gives n
// entries; empty text gives none.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Polls up to 600 times with 50 ms sleeps (about 30 s), then checks once more, so the result
// reflects the final state.
template <class F>
bool eventually(F ready) {
  for (int i = 0; i < 600 && !ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return ready();
}

// The temporary stream is flushed and closed at the end of the statement, so the polling process
// sees the whole line.
void append(const std::filesystem::path& path, const std::string& line) {
  std::ofstream(path, std::ios::app) << line << "\n";
}

// The number of times in a history line "7,\"P\",<stamp>,1,[...]".
std::size_t timeCount(const std::string& line) {
  // Counts the commas between the first '[' and the first ']': "[0,21,42]" has two, giving 3; "[]"
  // or a missing bracket gives 0.
  const auto open = line.find('['), close = line.find(']');
  if (open == std::string::npos || close == std::string::npos || close == open + 1) return 0;
  const std::string list = line.substr(open + 1, close - open - 1);
  return static_cast<std::size_t>(std::count(list.begin(), list.end(), ',')) + 1;
}

// Three points joined by two route links (1100 m and 900 m), each under one stop link; shape 1
// uses both links, pattern shape 7 refers to shape 1, and journey J9 is assigned to shape 7.
void seed(db::ConnectionPool& pool) {
  auto s = pool.acquire();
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
      "INSERT INTO journey_assignment VALUES ('J9', '2026-12-14', 7, 0)",
  };
  for (const char* sql : network) *s << sql;
  // Trajectories 1 and 2 step 21 s and 22 s between points, so their second times are the 21 and
  // 22 that the first two history lines are checked for.
  for (long long id : {1, 2}) {
    const std::string journey = "J" + std::to_string(id);
    *s << "INSERT INTO journey_trajectory (id, journeyshapeinjourneypattern_id, journeypatternref,"
          " datedvehiclejourneyref, dataframeref, sampleinterval, storedat)"
          " VALUES (:i, 7, 'P', :j, '2026-12-13', 4, 0)",
        soci::use(id), soci::use(journey);
    // Eleven points each; the length check below expects every record, these included, to match
    // the milestone count loaded from the same rows.
    for (int seq = 1; seq <= 11; ++seq) {
      const int time = (seq - 1) * static_cast<int>(20 + id);
      *s << "INSERT INTO journey_trajectory_point VALUES (:b, :q, :t)", soci::use(id),
          soci::use(seq), soci::use(time);
    }
  }
  // J9: finished two hours ago, 10 m/s from 50 m to 1950 m.
  const long long start = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count() -
                          7200;
  // Twenty rows, t = 0 to 190 s, whose newest is two hours before now.
  for (int t = 0; t <= 190; t += 10) {
    const long long at = (start + t) * kNanos;
    // Offsets run from 50 m to 1950 m; the 200 m milestone lies between t = 10 (150 m) and t = 20
    // (250 m), giving 15 s.
    const double offset = 50 + 10.0 * t;
    *s << "INSERT INTO projected_activity (datedvehiclejourneyref, dataframeref, vehicle,"
          " recordtime, rawlongitude, rawlatitude, projectedlongitude, projectedlatitude,"
          " projectedoffset, distance, atstop, speed, onroute, delay, validflag, timeoffset,"
          " neareststopid) VALUES ('J9', '2026-12-14', 'V', :t, 0, 0, 0, 0, :o, 3, 'false', 10,"
          " 'true', '0', 'true', '0', 'S1')",
        soci::use(at), soci::use(offset);
  }
}

// Seeds the database, starts lumo, waits for the store and a log message, then sends a submit and
// a query notice and checks every history line.
TEST(ShapeHistoryHost, NoticesYieldHistoriesAsLongAsThePublishedMilestones) {
  ScratchDir dir("lumo-shape-history");
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);
  db::ConnectionUrl url;
  url.database = "lumo";
  db::DataSourceOptions options;
  options.data_directory = data.string();
  db::ConnectionPool pool(db::DataSource::resolve(url, options), 1);
  seed(pool);
  // Sample interval 4 is the value stored with the seeded trajectories; `published` is the
  // expected length of every record.
  const auto milestones = JourneyShapeHistory::LoadShapeMilestones(*pool.acquire(), 7, 4);
  ASSERT_TRUE(milestones);
  const std::size_t published = milestones->offsets_m.size();

  YAML::Node app =
      YAML::LoadFile(std::string(LUMO_SOURCE_DIR) + "/operators/history/shape-history.yaml");
  // The app reads and writes the seeded data directory, including the notice and history files.
  app["dataDirectory"] = data.string();
  app["log"]["level"] = "info";
  std::ofstream(dir.path() / "app.yaml") << YAML::Dump(app);

  LumoProcess lumo(dir.path() / "app.yaml", dir.path() / "stderr.txt");
  const auto log = [&] { return readFile(dir.path() / "stderr.txt"); };
  auto trajectories = [&] {
    int n = 0;
    *pool.acquire() << "SELECT COUNT(*) FROM journey_trajectory", soci::into(n);
    return n;
  };
  // The third trajectory row is the one the store builds from J9's projected rows.
  ASSERT_TRUE(eventually([&] { return trajectories() == 3; })) << log();
  // Notices are appended only after this message appears in the log.
  ASSERT_TRUE(eventually([&] { return log().find("BQRZW0052I") != std::string::npos; })) << log();

  const auto history = data / "history.csv";
  append(data / "history-submit-notify.csv", "7,\"P\",(5,0,0)");
  // The submit notice yields two records, the two seeded trajectories.
  ASSERT_TRUE(eventually([&] { return lines(readFile(history)).size() == 2; })) << log();
  append(data / "history-query-notify.csv", "7,4,-1");
  // The query notice adds one more record, J9's stored trajectory.
  ASSERT_TRUE(eventually([&] { return lines(readFile(history)).size() == 3; })) << log();
  ASSERT_EQ(lumo.terminate(), 0) << log();

  const std::vector<std::string> sent = lines(readFile(history));
  ASSERT_EQ(sent.size(), 3u);
  for (const std::string& line : sent) {
    SCOPED_TRACE(line);
    // rfind with position 0 checks that the line starts with the prefix.
    EXPECT_EQ(line.rfind("7,\"P\",", 0), 0u);
    EXPECT_EQ(timeCount(line), published);
  }
  EXPECT_NE(sent[0].find(",1,[0,21,"), std::string::npos);  // the ring, then the stored journey
  EXPECT_NE(sent[1].find(",1,[0,22,"), std::string::npos);
  // J9's second time: the 0 m milestone lies before the first row at 50 m and takes its time, and
  // 200 m falls 15 s later.
  EXPECT_NE(sent[2].find(",1,[0,15,"), std::string::npos);  // 200 m: 15 s after the start
}

}  // namespace
