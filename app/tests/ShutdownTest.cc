// Runs lumo with a database sink and checks that every row a stream carried is stored, whether the
// application ends by itself or by SIGTERM under load, and counted as lost when the database file
// is removed under it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <regex>
#include <thread>

#include "app/tests/LumoProcess.h"
#include "app/tests/SqliteCount.h"

namespace {

using lumotest::countRows;
using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

constexpr char kVehicleRowType[] =
    "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
    "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>";

const std::string kSinkConstants = R"(
          dbBackend: sqlite
          dbHost: localhost
          dbPort: "5432"
          dbName: lumo
          dbSchema: lumo
          dbUser: lumo
          dbPassword: ""
          dbDaoClass: VehicleActivityDAO
          dbDaoMethod: insert
          dbLogStatus: "false"
          dbPoolMaxSize: "2"
          dbRetryBufferRows: "100")";

// The database settings of a sink, in a flow map.
const std::string kDb =
    "dbBackend: sqlite, dbHost: localhost, dbPort: \"5432\", dbName: lumo, "
    "dbSchema: lumo, dbUser: lumo, dbPassword: \"\", dbPoolMaxSize: \"1\"";

// A Beacon of `iterations` records; endless when empty.
std::string beacon(const std::string& name, const std::string& iterations) {
  std::string count = iterations.empty() ? "" : ", iterations: \"" + iterations + "\"";
  return "      - name: " + name +
         "\n        kind: Beacon"
         "\n        constants: {type: \"" +
         kVehicleRowType + "\"" + count + "}\n";
}

// A loopback socket on a port of its own, bound and, when `listening`, listening without ever
// accepting: a broker there refuses every connection, or (listening) takes it and never reads.
// Returns the socket and sets `port`.
int heldLoopbackSocket(bool listening, int& port) {
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  EXPECT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  if (listening) {
    EXPECT_EQ(::listen(held, 1), 0);
  }
  port = ntohs(addr.sin_port);
  return held;
}

class ShutdownTest : public ::testing::Test {
 protected:
  ShutdownTest()
      : dir_("lumo-shutdown-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  long long storedRows() {
    return countRows(dir_.path() / "data" / "lumo.sqlite", "vehicle_activity");
  }
  std::string description(const std::string& name) const {
    return "name: " + name +
           "\ndataDirectory: data\nprocessingElements:\n"
           "  - name: feed\n    operators:\n" +
           beacon("beacon", "") +
           "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
           "      - name: \"siriSink::siriDBSink\"\n"
           "        kind: \"siriSink::siriDBSink\"\n"
           "        constants:" +
           kSinkConstants +
           "\n      - {name: tap, kind: FileSink, constants: {file: tap.csv}}\n"
           "streams:\n"
           "  - {from: beacon, to: \"siriSink::siriDBSink\"}\n"
           "  - {from: beacon, to: tap}\n";
  }
  long long tapLines() {
    std::string csv = readFile(dir_.path() / "data" / "tap.csv");
    return static_cast<long long>(std::count(csv.begin(), csv.end(), '\n'));
  }
  ScratchDir dir_;
};

// SIGTERM while an endless source fills a slow sink through a small buffer: every row the tap saw
// on the same stream is in the database, and the sink's metrics are in the log.
TEST_F(ShutdownTest, SigtermUnderLoadStoresEveryRowTheTapSaw) {
  const std::string text = description("sigterm");
  LumoProcess lumo(dir_.write("app.yaml", text), dir_.path() / "stderr.txt");
  for (int i = 0; i < 200 && storedRows() < 5000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(lumo.terminate(), 0) << readFile(dir_.path() / "stderr.txt");
  const long long tapped = tapLines();
  EXPECT_GT(tapped, 5000);
  EXPECT_EQ(storedRows(), tapped);
  const std::string log = readFile(dir_.path() / "stderr.txt");
  EXPECT_NE(log.find("operator siriSink::siriDBSink metrics: "), std::string::npos) << log;
  EXPECT_NE(log.find("nRowsWritten=" + std::to_string(tapped)), std::string::npos) << log;
}

// Two streams into the sink's one port, the short one ending first: the sink waits for both.
TEST_F(ShutdownTest, SinkPortFedByTwoStreamsStoresBoth) {
  const std::string text = "name: two-streams\ndataDirectory: data\nprocessingElements:\n"
                           "  - name: feed\n    operators:\n" +
                           beacon("one", "1") + beacon("many", "20000") +
                           "  - name: store\n    libraries: [siri-db-sink]\n    operators:\n"
                           "      - name: \"siriSink::siriDBSink\"\n"
                           "        kind: \"siriSink::siriDBSink\"\n"
                           "        constants:" +
                           kSinkConstants +
                           "\nstreams:\n"
                           "  - {from: one, to: \"siriSink::siriDBSink\"}\n"
                           "  - {from: many, to: \"siriSink::siriDBSink\"}\n";
  LumoProcess lumo(dir_.write("app.yaml", text), dir_.path() / "stderr.txt");
  ASSERT_EQ(lumo.waitFor(60), 0) << readFile(dir_.path() / "stderr.txt");
  EXPECT_EQ(storedRows(), 20001);
}

// Every sink kind of the descriptions with its input wired to nothing: the input counts as ended
// from the start, so the application ends by itself or at SIGTERM, never hangs.
TEST_F(ShutdownTest, EverySinkKindWithAnUnwiredInputEnds) {
  const std::string db = kDb;
  int port = 0;
  const int held = heldLoopbackSocket(false, port);
  std::filesystem::create_directories(dir_.path() / "data");
  dir_.write("data/jms.yaml", "connections:\n  kyv: {host: 127.0.0.1, port: " +
                                  std::to_string(port) +
                                  "}\naccesses:\n  routing: {name: lumo.kyv.routing}\n");
  struct Case {
    const char* kind;
    const char* library;  // "" for the runtime's own kinds
    std::string constants;
    const char* says = "";  // on standard error
  } cases[] = {
      {"FileSink", "", "file: out.csv"},
      {"siriSink::siriDBSink", "siri-db-sink",
       db + ", dbDaoClass: VehicleActivityDAO, dbDaoMethod: insert, dbLogStatus: \"false\""},
      {"siriSink::projectedSiriDBSink", "projected-siri-db-sink",
       db + ", dbDaoClass: ProjectedActivityDAO, dbDaoMethod: insert, dbLogStatus: \"false\""},
      {"forecastSink::forecastDBSink", "forecast-db-sink",
       db + ", dbDaoClass: EtaForecastDAO, dbDaoMethod: insert, dbLogStatus: \"false\", "
            "dbDaoPoolSize: \"5000\", "
            "dbDaoPoolMaxWaterMark: \"100000\", dbPersist: \"true\""},
      {"com.orvik.qrl.pendar.lumo.util::JDBCPersist", "shape-builder",
       db + ", dbDaoClass: RefreshResultDAO, dbDaoMethod: recordRefresh, serialize: \"true\""},
      {"shapeConstructor::shapeDBExecutor::Nil", "shape-builder",
       "successLogSource: shapeDBExecutor, successMessageKey: BQRZW0101I, "
       "failureLogSource: shapeDBExecutor, failureMessageKey: BQRZW0102E"},
      {"KyvDBSink", "kyv-db-sink",
       "dbBackend: sqlite, kyvDbHost: localhost, kyvDbPort: \"5432\", kyvDbName: lumo, "
       "kyvDbUser: lumo, kyvDbPassword: \"\", kyvDbPoolMaxSize: \"1\", kyvDbTraceLevel: info, "
       "kyvWindowValueA: \"500\", kyvWindowValueB: \"2\""},
      {"KyvXMLJMSSink", "kyv-jms-sink",
       "jmsConnectionDocument: jms.yaml, jmsConnection: kyv, jmsAccess: routing",
       "unavailable at start, retrying: broker 127.0.0.1:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const std::string libraries =
        *c.library == '\0' ? "" : std::string("    libraries: [") + c.library + "]\n";
    const std::string text =
        "name: unwired\ndataDirectory: data\nprocessingElements:\n"
        "  - name: sink\n" +
        libraries + "    operators:\n      - name: sink\n        inputs: 1\n        kind: \"" +
        c.kind + "\"\n        constants: {" + c.constants + "}\n";
    const auto err = dir_.path() / (std::string(c.kind) + ".stderr.txt");
    LumoProcess lumo(dir_.write(std::string(c.kind) + ".yaml", text), err);
    for (int i = 0;
         i < 500 && readFile(err).find("application unwired started") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(readFile(err).find("application unwired started"), std::string::npos)
        << readFile(err);
    EXPECT_EQ(lumo.terminateWithin(30), 0) << readFile(err);
    EXPECT_NE(readFile(err).find(c.says), std::string::npos) << readFile(err);
  }
  ::close(held);
}

// The metric `name` in the sink's last metrics line in `log`, or -1.
long long sinkMetric(const std::string& log, const std::string& name) {
  const std::size_t last = log.rfind("operator siriSink::siriDBSink metrics: ");
  if (last == std::string::npos) return -1;
  const std::regex metric("^[^\\n]*\\b" + name + "=(\\d+)");
  std::smatch m;
  const std::string line = log.substr(last);
  return std::regex_search(line, m, metric) ? std::stoll(m[1]) : -1;
}

// The database file removed under a sink writing without pause: lumo stops within seconds with
// the file named, every row counted as written lies in the file that was removed, none was
// written into it after the removal, and each row the tap saw is counted written or lost.
TEST_F(ShutdownTest, RemovedDatabaseFileStopsLumoAndNoRowIsWrittenAfterIt) {
  LumoProcess lumo(dir_.write("app.yaml", description("removed")), dir_.path() / "stderr.txt");
  const std::string file = (dir_.path() / "data" / "lumo.sqlite").string();
  for (int i = 0; i < 200 && storedRows() < 2000; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_GE(storedRows(), 2000) << readFile(dir_.path() / "stderr.txt");
  // Opened before the removal, this connection still reads the removed file afterwards.
  sqlite3* kept = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.c_str(), &kept, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  auto count = [&] {
    sqlite3_stmt* st = nullptr;
    long long n = -1;
    if (sqlite3_prepare_v2(kept, "SELECT count(*) FROM vehicle_activity", -1, &st, nullptr) ==
            SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return n;
  };
  // Counted and removed under the write lock, so that no commit of lumo's falls between the two.
  ASSERT_EQ(
      sqlite3_exec(kept, "PRAGMA busy_timeout=10000; BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
      SQLITE_OK);
  const long long before = count();
  std::filesystem::remove(file);
  sqlite3_exec(kept, "ROLLBACK", nullptr, nullptr, nullptr);

  const int status = lumo.waitFor(10);
  const long long after = count();
  sqlite3_close(kept);
  const std::string log = readFile(dir_.path() / "stderr.txt");
  ASSERT_EQ(status, 1) << log;
  EXPECT_NE(log.find("lumo: operator siriSink::siriDBSink failed: database file " + file +
                     " was removed"),
            std::string::npos)
      << log;
  const long long written = sinkMetric(log, "nRowsWritten");
  EXPECT_EQ(after, before);
  EXPECT_EQ(written, after) << log;
  EXPECT_EQ(written + sinkMetric(log, "nRowsLost"), tapLines()) << log;
}

// A second SIGTERM or SIGINT while a stop waits out the broker's 30 s grace, the broker taking the
// connection and never reading: lumo says so and ends the wait at once, and the messages it holds
// stay stored, unconfirmed, for the next start.
TEST_F(ShutdownTest, SecondStopSignalEndsTheWaitForTheBrokerKeepingTheMessages) {
  int port = 0;
  const int held = heldLoopbackSocket(true, port);
  std::filesystem::create_directories(dir_.path() / "data");
  dir_.write("data/jms.yaml", "connections:\n  kyv: {host: 127.0.0.1, port: " +
                                  std::to_string(port) +
                                  ",\n    timeouts: {connectMs: 500, shutdownGraceMs: 30000}}\n"
                                  "accesses:\n  routing: {name: lumo.kyv.routing}\n");
  const auto app = dir_.write(
      "app.yaml", "name: hurried\ndataDirectory: data\nprocessingElements:\n  - name: send\n"
                  "    libraries: [kyv-jms-sink]\n    operators:\n      - name: KyvXMLJMSSink\n"
                  "        inputs: 1\n        kind: KyvXMLJMSSink\n        constants: {" +
                      kDb +
                      ", jmsConnectionDocument: jms.yaml, jmsConnection: kyv, "
                      "jmsAccess: routing}\n");
  LumoProcess migrate(std::vector<std::string>{"migrate", app.string()},
                      dir_.path() / "migrate.txt");
  ASSERT_EQ(migrate.wait(), 0) << readFile(dir_.path() / "migrate.txt");
  // Messages a run before stored and the broker never confirmed.
  const auto database = dir_.path() / "data" / "lumo.sqlite";
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  std::string insert = "BEGIN;";
  for (int i = 1; i <= 40; ++i) {
    insert += "INSERT INTO kyv_routing_message (forecastref, routingmessage) VALUES (1, 'm" +
              std::to_string(i) + "');";
  }
  EXPECT_EQ(sqlite3_exec(db, (insert + "COMMIT;").c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  const struct {
    const char* name;
    int second;
  } cases[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto err = dir_.path() / (std::string(c.name) + ".stderr.txt");
    LumoProcess lumo(app, err);
    ASSERT_TRUE(lumotest::within(30, [&] {
      return readFile(err).find("application hurried started") != std::string::npos;
    })) << readFile(err);
    kill(lumo.pid(), SIGTERM);
    ASSERT_TRUE(lumotest::within(10, [&] {
      return readFile(err).find("s for the broker's confirmation of") != std::string::npos;
    })) << readFile(err);
    const auto second = std::chrono::steady_clock::now();
    kill(lumo.pid(), c.second);
    EXPECT_EQ(lumo.waitFor(5), 0) << readFile(err);
    std::cout << c.name << " again: lumo ended "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - second).count()
              << " s later\n";
    const std::string log = readFile(err);
    EXPECT_NE(log.find(" again while shutting down: the waits for the broker end now"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("stopping with 40 messages held unconfirmed"), std::string::npos) << log;
    EXPECT_EQ(countRows(database, "kyv_routing_message"), 40);
    // countRows reads a condition after the table's name too: the confirmed id has not moved.
    EXPECT_EQ(countRows(database, "kyv_routing_sent WHERE confirmedid = 0"), 1);
  }
  ::close(held);
}

}  // namespace
