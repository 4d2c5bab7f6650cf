// Running lumo on one's own city as docs/own-city.md and docs/database.md tell a new user: a copy
// of app/lumo.yaml with its database anchor pointed at a (throwaway) PostgreSQL server, its data
// directory, log and source ports changed, a JMS connection document for a (throwaway) broker;
// `lumo migrate`; the docs' worked network (stops between points, non-zero offsets) and a
// timetable filled in by SQL; `lumo run --clock-file`; recorded deliveries of a bus running that
// journey replayed by `siri-feed replay` on the same clock file. Forecasts must be stored in the
// configured schema and published on the broker.
#include <gtest/gtest.h>
#include <signal.h>
#include <soci/soci.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"
#include "platform/database/DataSource.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/messaging/testing/JmsProbe.h"
#include "platform/testing/ChildProcess.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumo::messaging::testing::ActiveMqBroker;
using lumotest::ScratchDir;

constexpr const char* kDate = "2026-12-14";
constexpr std::int64_t kDeparture = 1797235200;  // 2026-12-14T08:00:00Z, from stop A
constexpr const char* kBrokerPasswordVariable = "LUMO_KYV_BROKER_PASSWORD";
constexpr const char* kQueue = "lumo.kyv.routing";

// `text` with its one occurrence of `from` replaced; a failure when it holds none or several (the
// description no longer reads as the docs say).
void editOnce(std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << "app/lumo.yaml holds no\n" << from;
  ASSERT_EQ(text.find(from, at + 1), std::string::npos) << "app/lumo.yaml holds twice\n" << from;
  text.replace(at, from.size(), to);
}

// The network of the worked example in docs/database.md: one street P1-P2-P3 going north, the
// stops A, B and C 100 m, 550 m and 900 m along it, so that every stop lies between two points.
constexpr const char* kNetwork = R"(
INSERT INTO spatial_point (pointref, latitude, longitude) VALUES
  (1, 47.370000, 8.540000), (2, 47.373598, 8.540000), (3, 47.378995, 8.540000);
INSERT INTO bus_stop (stopref, latitude, longitude) VALUES
  ('A', 47.370899, 8.540000), ('B', 47.374947, 8.540000), ('C', 47.378095, 8.540000);
INSERT INTO route_link (routelinkref, startpointref, endpointref, length) VALUES
  (11, 1, 2, 400), (12, 2, 3, 600);
INSERT INTO stop_link (id, startstopref, endstopref, isdefault, startoffset, endoffset) VALUES
  (21, 'A', 'B', 'Y', 100, -450), (22, 'B', 'C', 'Y', 150, -100);
INSERT INTO stop_link_route_link (stoplinkref, routelinkseq, routelinkref) VALUES
  (21, 1, 11), (21, 2, 12), (22, 1, 12);
INSERT INTO journey_pattern_stop_link (journeypatternref, startstopref, endstopref, stoplinkref)
VALUES ('L1-out', 'A', 'B', 21), ('L1-out', 'B', 'C', 22);
)";

// Journey J1 of pattern L1-out: A 08:00:00, B 08:01:40-08:01:50, C 08:03:10 (aimed times in ns).
std::string timetable() {
  auto ns = [](std::int64_t s) { return std::to_string((kDeparture + s) * 1000000000LL); };
  const std::string row = "('J1', '" + std::string(kDate) + "', 'L1-out', ";
  return "INSERT INTO dated_call (datedvehiclejourneyref, date, journeypatternref, stopseq, "
         "stopref, aimedarrivaltime, aimeddeparturetime) VALUES " +
         row + "1, 'A', 0, " + ns(0) + "), " + row + "2, 'B', " + ns(100) + ", " + ns(110) + "), " +
         row + "3, 'C', " + ns(190) + ", 0)";
}

std::string isoUtc(std::int64_t unix_s) {
  const std::time_t t = static_cast<std::time_t>(unix_s);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return text;
}

// One recorded delivery: bus BUS1 on J1 at `metres` past P1 (due north), `at_s` after 08:00.
std::string delivery(std::int64_t at_s, double metres) {
  const double latitude = 47.37 + metres / 111195.0;
  char position[64];
  std::snprintf(position, sizeof position, "%.7f", latitude);
  const std::string recorded = isoUtc(kDeparture + at_s);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<Siri xmlns=\"http://www.siri.org.uk/siri\" version=\"2.0\"><ServiceDelivery>"
         "<ResponseTimestamp>" +
         recorded +
         "</ResponseTimestamp>"
         "<VehicleMonitoringDelivery version=\"2.0\"><VehicleActivity>"
         "<RecordedAtTime>" +
         recorded +
         "</RecordedAtTime>"
         "<ValidUntilTime>" +
         isoUtc(kDeparture + at_s + 60) +
         "</ValidUntilTime>"
         "<MonitoredVehicleJourney><LineRef>L1</LineRef><DirectionRef>1</DirectionRef>"
         "<FramedVehicleJourneyRef><DataFrameRef>" +
         kDate +
         "</DataFrameRef>"
         "<DatedVehicleJourneyRef>J1</DatedVehicleJourneyRef></FramedVehicleJourneyRef>"
         "<JourneyPatternRef>L1-out</JourneyPatternRef>"
         "<VehicleLocation><Longitude>8.5400000</Longitude><Latitude>" +
         position +
         "</Latitude></VehicleLocation><Delay>PT0S</Delay><VehicleRef>BUS1</VehicleRef>"
         "<MonitoredCall><VehicleAtStop>false</VehicleAtStop></MonitoredCall>"
         "</MonitoredVehicleJourney></VehicleActivity></VehicleMonitoringDelivery>"
         "</ServiceDelivery></Siri>\n";
}

int run(const std::string& command, std::string& output) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(OwnCity, RecordedDeliveriesReplayedIntoPostgresqlGiveForecastsStoredAndPublished) {
  std::string why;
  const auto postgres = PostgresServer::start(&why);
  ASSERT_NE(postgres, nullptr) << why;
  const auto broker = ActiveMqBroker::start(&why);
  ASSERT_NE(broker, nullptr) << why;
  ScratchDir dir("lumo-own-city");
  const auto data = dir.path() / "data";
  std::filesystem::create_directories(data);

  // The password file of docs/database.md, readable by its owner only.
  const auto password_file = dir.write("db-password", std::string(PostgresServer::kPassword));
  ASSERT_EQ(::chmod(password_file.c_str(), 0600), 0);

  // A copy of app/lumo.yaml, changed where docs/own-city.md says.
  std::string app = lumotest::readFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  editOnce(app, "dataDirectory: ../data\n", "dataDirectory: data\n");
  editOnce(app, "  file: ../data/lumo.log\n", "  file: data/lumo.log\n");
  editOnce(app,
           "            dbBackend: sqlite\n"
           "            dbHost: localhost\n"
           "            dbPort: \"5432\"\n"
           "            dbName: lumo\n"
           "            dbSchema: lumo\n"
           "            dbUser: lumo\n"
           "            dbPassword: \"\"\n",
           "            dbBackend: postgresql\n"
           "            dbHost: 127.0.0.1\n"
           "            dbPort: \"" +
               postgres->portText() +
               "\"\n"
               "            dbName: lumo\n"
               "            dbSchema: lumo\n"
               "            dbUser: lumo\n"
               "            dbPassword: \"\"\n"
               "            dbPasswordFile: " +
               password_file.string() + "\n");
  const auto description = dir.write("my-city.yaml", app);
  // The connection document of docs/own-city.md, for the broker's STOMP port.
  ::setenv(kBrokerPasswordVariable, ActiveMqBroker::kPassword, 1);
  std::ofstream(data / "jms.yaml")
      << "connections:\n  kyv: {host: 127.0.0.1, port: " << broker->stompPort()
      << ", login: " << ActiveMqBroker::kUser << ", passwordEnv: " << kBrokerPasswordVariable
      << "}\naccesses:\n  routing: {name: " << kQueue << "}\n";

  // The schema before the data.
  std::string migrated;
  ASSERT_EQ(run(std::string(LUMO_BINARY) + " migrate " + description.string(), migrated), 0)
      << migrated;
  EXPECT_NE(migrated.find("schema lumo user lumo: schema version 0 -> "), std::string::npos)
      << migrated;

  // The network and the timetable, in the schema the description names.
  lumo::database::DataSourceOptions source;
  source.backend = "postgresql";
  source.user = PostgresServer::kUser;
  source.password = lumo::database::Secret(PostgresServer::kPassword);
  auto session = lumo::database::DataSource::resolve(
                     {"127.0.0.1", postgres->portText(), PostgresServer::kDatabase, "lumo"}, source)
                     .connect();
  const std::string network = kNetwork;
  for (std::size_t from = 0, end; (end = network.find(';', from)) != std::string::npos;
       from = end + 1) {
    *session << network.substr(from, end - from);
  }
  *session << timetable();

  // A bus recorded every 10 s from A to C at 5 m/s.
  const auto recorded = dir.path() / "recorded";
  std::filesystem::create_directories(recorded);
  for (int i = 0; i <= 16; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "delivery-%02d.xml", i);
    std::ofstream(recorded / name) << delivery(10 * i, 100 + 50 * i);
  }

  // The replay first: it writes the clock file lumo starts on and waits for lumo to listen; its
  // lead (5 recorded minutes, 30 s real) covers lumo's timetable load and shape building. The
  // sources listen on ports that were free; when another process took one first, both start
  // again on other ports.
  const auto clock = data / "clock";
  std::unique_ptr<lumotest::LumoProcess> lumo;
  pid_t replay = -1;
  for (int attempt = 0; attempt < 3 && !lumo; ++attempt) {
    const int plain_port = lumo::testing::freeLoopbackPort();
    int gzip_port = lumo::testing::freeLoopbackPort();
    while (gzip_port == plain_port) gzip_port = lumo::testing::freeLoopbackPort();
    std::string on_ports = app;
    editOnce(on_ports, "port: \"7001\"", "port: \"" + std::to_string(plain_port) + "\"");
    editOnce(on_ports, "port: \"7002\"", "port: \"" + std::to_string(gzip_port) + "\"");
    dir.write("my-city.yaml", on_ports);
    std::filesystem::remove(clock);
    lumo::testing::ChildOptions child;
    child.log_path = (dir.path() / "replay.log").string();
    child.dies_with_parent = true;
    replay = lumo::testing::startChild(
        {SIRI_FEED_BINARY, "replay", "--port", std::to_string(plain_port), "--clock-file",
         clock.string(), "--speedup", "10", "--lead-s", "300", "--tick-ms", "50",
         "--connect-wait-s", "120", recorded.string()},
        child);
    ASSERT_GT(replay, 0);
    for (int i = 0; i < 200 && !std::filesystem::exists(clock); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    lumo = std::make_unique<lumotest::LumoProcess>(
        std::vector<std::string>{"run", "--clock-file", clock.string(), description.string()},
        dir.path() / "lumo.stderr");
    while (!lumo::testing::listensOn(lumo->pid(), plain_port) && lumo->waitFor(0.1) == -2) {
    }
    if (lumo->pid() < 0 &&
        (lumotest::readFile(dir.path() / "lumo.stderr") + lumotest::readFile(data / "lumo.log"))
                .find("Address already in use") != std::string::npos) {
      ::kill(replay, SIGKILL);
      ::waitpid(replay, nullptr, 0);
      lumo.reset();
    }
  }
  ASSERT_NE(lumo, nullptr) << "no free ports";
  int replay_status = -1;
  int lumo_status = -2;
  while (::waitpid(replay, &replay_status, WNOHANG) != replay) {
    lumo_status = lumo->waitFor(0.1);
    if (lumo_status != -2) {
      ::kill(replay, SIGKILL);
      ::waitpid(replay, &replay_status, 0);
      break;
    }
  }
  ASSERT_EQ(lumo_status, -2) << "lumo ended during the replay: "
                             << lumotest::readFile(dir.path() / "lumo.stderr")
                             << lumotest::readFile(data / "lumo.log");
  ASSERT_TRUE(WIFEXITED(replay_status) && WEXITSTATUS(replay_status) == 0)
      << lumotest::readFile(dir.path() / "replay.log") << lumotest::readFile(data / "lumo.log");

  // Forecasts for J1 in the configured schema.
  auto count = [&session](const std::string& sql) {
    long long n = 0;
    *session << sql, soci::into(n);
    return n;
  };
  long long forecasts = 0;
  for (int i = 0; i < 300 && forecasts == 0; ++i) {
    forecasts = count("SELECT COUNT(*) FROM lumo.eta_forecast WHERE datedvehiclejourneyref = 'J1'");
    if (forecasts == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_GT(forecasts, 0) << lumotest::readFile(data / "lumo.log");
  EXPECT_GT(count("SELECT COUNT(*) FROM lumo.eta_forecast_stop WHERE stop = 'C'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM lumo.vehicle_activity"), 17);
  EXPECT_GT(count("SELECT COUNT(*) FROM lumo.projected_activity"), 0);
  // Every table lies in the configured schema (docs/database.md).
  EXPECT_EQ(count("SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = 'public'"),
            0);

  // And on the broker.
  auto probe = lumo::messaging::testing::JmsProbe::start(*broker, "queue", kQueue, 0, 3000, &why);
  ASSERT_NE(probe, nullptr) << why;
  const auto messages = probe->finish();
  EXPECT_FALSE(messages.empty()) << probe->errors();
  EXPECT_EQ(lumo->terminateWithin(60), 0) << lumotest::readFile(data / "lumo.log");
}

}  // namespace
