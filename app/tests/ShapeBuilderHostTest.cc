// The shape builder run by lumo end to end: app/lumo.yaml cut down to the shape builder and the
// vehicle feed through the projection into the database, on a synthetic city written into a fresh
// SQLite file (network and today's timetable) and fed a synthetic fleet over loopback, then
// SIGTERM. The day's refresh must complete once at start, and every vehicle's reports must come out
// projected onto the shapes the refresh built, at offsets rising along its run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <yaml-cpp/yaml.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "platform/database/ConnectionPool.h"
#include "platform/runtime/testing/Loopback.h"
#include "tools/synthetic-city/TimetableRows.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
namespace fs = std::filesystem;

// The elements under test and what the projection needs; the rest of the main job is left out.
// Both sources stay: the conversion ends only once both parsers have ended.
const std::set<std::string> kElements = {
    "siri-source", "siri-source-gzip",   "siri-xml",      "siri-convert",
    "siri-sorted", "vehicle-projection", "shape-builder", "projected-siri-db-sink"};

// app/lumo.yaml with only kElements and the streams between their operators, the sources on
// `plain` and `gzip`, data under the description's folder and the log on standard error.
std::string description(int plain, int gzip) {
  YAML::Node app = YAML::LoadFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  app["dataDirectory"] = "data";
  app["log"].remove("file");
  YAML::Node elements(YAML::NodeType::Sequence);
  std::set<std::string> operators;
  for (const auto& pe : app["processingElements"]) {
    if (!kElements.count(pe["name"].as<std::string>())) continue;
    for (auto op : pe["operators"]) {
      operators.insert(op["name"].as<std::string>());
      const std::string kind = op["kind"].as<std::string>();
      if (kind == "siriHandler::SiriSrc1") op["constants"]["port"] = std::to_string(plain);
      if (kind == "siriHandler::SiriSrc2") op["constants"]["port"] = std::to_string(gzip);
    }
    elements.push_back(pe);
  }
  YAML::Node streams(YAML::NodeType::Sequence);
  auto kept = [&](const YAML::Node& end) {
    const std::string port = end.as<std::string>();
    return operators.count(port) || operators.count(port.substr(0, port.rfind('.')));
  };
  for (const auto& s : app["streams"]) {
    if (kept(s["from"]) && kept(s["to"])) streams.push_back(s);
  }
  app["processingElements"] = elements;
  app["streams"] = streams;
  YAML::Emitter out;
  out << app;
  return out.c_str();
}

std::vector<std::vector<std::string>> query(const fs::path& file, const std::string& sql) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
      while (sqlite3_step(st) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const auto* text = sqlite3_column_text(st, c);
          row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return rows;
}

long long count(const fs::path& file, const std::string& table) {
  auto rows = query(file, "SELECT COUNT(*) FROM " + table);
  return rows.empty() ? -1 : std::stoll(rows[0][0]);
}

TEST(ShapeBuilderHost, RefreshAtStartThenTheFeedIsProjectedOntoItsShapes) {
  ScratchDir dir("lumo-shape-builder-host");
  const fs::path db_file = dir.path() / "data" / "lumo.sqlite";
  lumo::tools::FleetOptions fleet_options;
  fleet_options.lines = 2;
  fleet_options.vehicles = 4;
  const std::int64_t now_s = std::time(nullptr);
  char today[16];
  std::tm tm{};
  gmtime_r(&now_s, &tm);
  std::strftime(today, sizeof today, "%Y-%m-%d", &tm);

  // Today's journeys start now, named as the feed names them: the scheduler loads them at start.
  std::size_t journeys = 0;
  {
    const lumo::tools::SyntheticFleet fleet(fleet_options);
    const auto network = lumo::tools::SyntheticNetwork::onFleet(fleet, fleet_options, {});
    lumo::tools::TimetableOptions options;
    options.date = today;
    options.start_unix_s = now_s;
    const auto timetable = lumo::tools::makeTimetable(fleet, fleet_options, network, options);
    journeys = timetable.journeys;
    lumo::database::ConnectionUrl url;
    url.database = "lumo";
    lumo::database::DataSourceOptions source;
    source.data_directory = (dir.path() / "data").string();
    fs::create_directories(source.data_directory);
    lumo::database::ConnectionPool pool(lumo::database::DataSource::resolve(url, source), 1);
    auto lease = pool.acquire();
    lumo::tools::writeSpatialTables(lease.connection(), network);
    lumo::tools::writeTimetable(lease.connection(), options.date, timetable);
  }

  std::vector<int> ports;
  auto started = startListening(
      2, [&](const std::vector<int>& p) { return dir.write("app.yaml", description(p[0], p[1])); },
      dir.path() / "stderr.txt", ports);
  ASSERT_NE(started, nullptr) << readFile(dir.path() / "stderr.txt");
  LumoProcess& lumo = *started;
  const int port = ports[0];
  // Reports of a journey whose shape is not published yet find no shape to join: feed after the
  // refresh.
  for (int i = 0; i < 300 && count(db_file, "refresh_result") < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(count(db_file, "refresh_result"), 1) << readFile(dir.path() / "stderr.txt");

  // Deliveries one second apart in recorded time, the last one a second ago, sent at once.
  constexpr int kDeliveries = 6;
  lumo::tools::SyntheticFleet fleet(fleet_options);
  const std::int64_t first_ms = (now_s - kDeliveries) * 1000;
  for (int d = 0; d < kDeliveries; ++d) {
    if (d > 0) fleet.advance(1);
    ASSERT_TRUE(FLQ::testing::sendOverLoopback(port, fleet.delivery(first_ms + 1000 * d), 100));
  }
  const long long expected = static_cast<long long>(kDeliveries) * fleet_options.vehicles;
  for (int i = 0; i < 200 && count(db_file, "projected_activity") < expected; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(lumo.terminate(), 0) << readFile(dir.path() / "stderr.txt");
  const std::string log = readFile(dir.path() / "stderr.txt");

  auto refresh = query(db_file, "SELECT date, status FROM refresh_result");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_EQ(refresh[0][0], today);
  EXPECT_EQ(refresh[0][1], "1");
  EXPECT_EQ(count(db_file, "journey_shape"), fleet_options.lines);  // one per journey pattern
  EXPECT_EQ(count(db_file, "journey_assignment"), static_cast<long long>(journeys));

  // Per vehicle, in recorded order: its journey and its offsets along the shape.
  std::map<std::string, std::vector<double>> offsets;
  std::set<std::string> lines;
  for (const auto& row : query(db_file,
                               "SELECT vehicle, datedvehiclejourneyref, projectedoffset"
                               " FROM projected_activity ORDER BY vehicle, recordtime")) {
    offsets[row[0]].push_back(std::stod(row[2]));
    lines.insert(row[1].substr(0, row[1].find('-')));
  }
  EXPECT_EQ(lines, (std::set<std::string>{"10", "11"}));
  EXPECT_EQ(count(db_file, "projected_activity"), expected) << log;
  ASSERT_EQ(offsets.size(), static_cast<std::size_t>(fleet_options.vehicles)) << log;
  for (const auto& [vehicle, run] : offsets) {
    SCOPED_TRACE(vehicle);
    ASSERT_EQ(run.size(), static_cast<std::size_t>(kDeliveries));
    // 8 m/s, one report a second: the projection follows the bus along its shape.
    for (std::size_t k = 1; k < run.size(); ++k) {
      EXPECT_NEAR(run[k] - run[k - 1], fleet_options.speed_mps, 1.0) << "report " << k;
    }
  }

  std::istringstream in(log);
  for (std::string line; std::getline(in, line);) {
    EXPECT_EQ(line.find(" ERROR "), std::string::npos) << line;
  }
  EXPECT_NE(log.find("BQRZW0101I"), std::string::npos) << log;  // the refresh's success
}

}  // namespace
