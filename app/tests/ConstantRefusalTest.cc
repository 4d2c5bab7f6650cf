// Runtime constants as the description gives them: one of the wrong form or out of its range is
// refused at its line, naming the operator, its kind and the form wanted, whichever operator reads
// it (the toolkit's, the feed's, the database operators' through their hosted classes); the
// shared database mapping is taken by every operator that merges it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

namespace fs = std::filesystem;
using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

// The database settings of a vehicle-activity sink, one a line.
const std::vector<std::pair<std::string, std::string>> kSinkConstants = {
    {"dbBackend", "sqlite"},   {"dbHost", "localhost"},
    {"dbPort", "\"5432\""},    {"dbName", "lumo"},
    {"dbSchema", "lumo"},      {"dbUser", "lumo"},
    {"dbPassword", "\"\""},    {"dbDaoClass", "VehicleActivityDAO"},
    {"dbDaoMethod", "insert"}, {"dbLogStatus", "\"false\""},
    {"dbPoolMaxSize", "\"1\""}};

std::vector<std::pair<std::string, std::string>> with(
    std::vector<std::pair<std::string, std::string>> base,
    const std::vector<std::pair<std::string, std::string>>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

const auto kExecutorConstants = with(kSinkConstants, {{"serialize", "\"true\""}});
const std::vector<std::pair<std::string, std::string>> kSiriFlqConstants = {
    {"dataFrameRefCount", "\"0\""},
    {"dataFrameRefIndex", "\"0\""},
    {"defaultDataFrameRef", "\"\""},
    {"delayCount", "\"0\""},
    {"noDelayText", "\"-\""},
    {"delayCompareIndex", "\"0\""},
    {"delayTrimChars", "\" \""},
    {"delayDivisor", "\"1000000\""},
    {"delayIndex", "\"0\""},
    {"noDelayValue", "\"0\""},
    {"missingDelayValue", "\"0\""},
    {"cityNorth", "\"47.45\""},
    {"citySouth", "\"47.30\""},
    {"cityEast", "\"8.65\""},
    {"cityWest", "\"8.43\""},
    {"recordTimeFieldName", "RecordedAtTime"},
    {"validTimeFieldName", "ValidUntilTime"},
    {"maxRecordLagSeconds", "\"300\""},
    {"outOfCityLogSource", "SiriHandler"},
    {"outOfCityMessageKey", "BQRZW0008E"},
    {"initialIsInCity", "\"false\""},
    {"initialIsValidTimeString", "\"false\""},
    {"initialIsGood", "\"false\""},
    {"initialMostRecentTs", "\"0\""}};

// A description of one operator: the constant under test on line 10, the others after it.
std::string oneOperator(const std::string& library, const std::string& kind,
                        const std::vector<std::pair<std::string, std::string>>& constants,
                        const std::string& name, const std::string& value) {
  std::string text =
      "name: refused\n"
      "dataDirectory: data\n"
      "processingElements:\n"
      "  - name: pe\n"
      "    libraries: [" +
      library +
      "]\n"
      "    operators:\n"
      "      - name: op\n"
      "        kind: \"" +
      kind +
      "\"\n"
      "        constants:\n"
      "          " +
      name + ": " + value + "\n";
  for (const auto& [n, v] : constants) {
    if (n != name) text += "          " + n + ": " + v + "\n";
  }
  return text;
}

struct Case {
  const char* library;
  const char* kind;
  const std::vector<std::pair<std::string, std::string>>* constants;
  const char* name;
  const char* value;  // as written in the YAML
  const char* says;   // after "runtime constant 'NAME' is "
};

TEST(ConstantRefusal, EveryOperatorRefusesAConstantAtItsLineWithTheFormWanted) {
  static const std::vector<std::pair<std::string, std::string>> kNone;
  static const std::vector<std::pair<std::string, std::string>> kFile = {{"file", "out.csv"}};
  static const std::vector<std::pair<std::string, std::string>> kSchedule = {{"time", "\"00:00\""},
                                                                             {"timeZone", "UTC"}};
  static const std::vector<std::pair<std::string, std::string>> kSource = {
      {"port", "\"0\""}, {"blockSize", "\"64\""}, {"bindAddress", "127.0.0.1"}};
  static const auto kKyv = with(
      kSinkConstants,
      {{"kyvDbTraceLevel", "info"}, {"kyvWindowValueA", "\"500\""}, {"kyvWindowValueB", "\"2\""}});
  const char* kSink = "siriSink::siriDBSink";
  const char* kExecutor = "com.orvik.qrl.pendar.lumo.util::JDBCExecutor";
  const char* kSource1 = "com.orvik.qrl.pendar.lumo.util::JDBCSource";
  const char* kXml = "siriHandler::SiriXML1";
  const Case cases[] = {
      // The database settings, read by the hosted classes behind the operator.
      {"siri-db-sink", kSink, &kSinkConstants, "dbPoolMaxSize", "\"two\"",
       "\"two\", not a whole number from 1 to 2147483647"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbPoolMaxSize", "\"0\"",
       "\"0\", not a whole number from 1 to 2147483647"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbLogStatus", "\"maybe\"",
       "\"maybe\", not true or false"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbLogStatus", "\"\"", "\"\", not true or false"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbBusyTimeoutSeconds", "\"ten\"",
       "\"ten\", not a number from 0 to 86400"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbBusyTimeoutSeconds", "\"-1\"",
       "\"-1\", not a number from 0 to 86400"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbShutdownGraceSeconds", "\"\"",
       "\"\", not a number, 0 or more"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbRetryBufferRows", "\"0\"",
       "\"0\", not a whole number from 1 to 4294967295"},
      {"siri-db-sink", kSink, &kSinkConstants, "dbBackend", "mysql",
       "\"mysql\", not sqlite or postgresql"},
      {"siri-db-sink", kSource1, &kSinkConstants, "dbPoolMaxSize", "\"0x10\"",
       "\"0x10\", not a whole number from 1 to 2147483647"},
      {"siri-db-sink", kExecutor, &kExecutorConstants, "dbWaitSeconds", "\"-5\"",
       "\"-5\", not a number, 0 or more"},
      {"siri-db-sink", "com.orvik.qrl.pendar.lumo.util::DailyScheduler", &kSchedule, "timeZone",
       "Mars/Olympus", "\"Mars/Olympus\", not a time zone of the tz database"},
      {"kyv-db-sink", "KyvDBSink", &kKyv, "kyvWindowValueA", "\"0\"",
       "\"0\", not a whole number from 1 to 2147483647"},
      // The feed's own readers.
      {"siri-xml", kXml, &kNone, "maxFieldCharacters", "\"0\"",
       "\"0\", not a whole number from 1 to 65536"},
      {"siri-xml", kXml, &kNone, "maxFieldCharacters", "\"\"",
       "\"\", not a whole number from 1 to 65536"},
      {"siri-xml", kXml, &kNone, "maxFieldCharacters", "\"-1\"",
       "\"-1\", not a whole number from 1 to 65536"},
      {"siri-xml", kXml, &kNone, "maxFieldCharacters", "\"65537\"",
       "\"65537\", not a whole number from 1 to 65536"},
      {"siri-xml", kXml, &kNone, "maxFieldCharacters", "\"4294967295\"",
       "\"4294967295\", not a whole number from 1 to 65536"},
      {"runtime-sample", "FileSink", &kFile, "format", "json", "\"json\", not csv"},
      {"siri-source", "siriHandler::SiriSrc1", &kSource, "blockSize", "\"0\"",
       "\"0\", not a whole number from 1 to 4294967295"},
      {"siri-convert", "siriHandler::SiriFlq", &kSiriFlqConstants, "maxRecordLagSeconds",
       "\"five minutes\"", "\"five minutes\", not a whole number from -1 to 86400"},
      {"siri-convert", "siriHandler::SiriFlq", &kSiriFlqConstants, "citySouth", "\"48\"",
       "\"48\", not a number from -90 to 47.45 (not north of cityNorth)"},
  };
  ScratchDir dir("lumo-constant-refusal");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.name + ": " + c.value);
    const fs::path path =
        dir.write("app.yaml", oneOperator(c.library, c.kind, *c.constants, c.name, c.value));
    LumoProcess lumo(path, dir.path() / "stderr.txt");
    EXPECT_EQ(lumo.waitFor(30), 2);  // -2: accepted and still running
    EXPECT_EQ(readFile(dir.path() / "stderr.txt"),
              "lumo: " + path.string() + ":10: operator 'op' (" + c.kind + "): runtime constant '" +
                  c.name + "' is " + c.says + "\n");
  }
}

// app/lumo.yaml with constant `name` of operator `op` set to `value` (as written in the YAML);
// `line` gets the line it is on. A failure when the operator or the constant is not there. The
// sources take ports the system chooses, should the start get that far.
std::string mainJobWith(const std::string& op, const std::string& name, const std::string& value,
                        int& line) {
  std::string text = readFile(std::string(LUMO_SOURCE_DIR) + "/app/lumo.yaml");
  for (const char* port : {"port: \"7001\"", "port: \"7002\""}) {
    const std::size_t at = text.find(port);
    if (at != std::string::npos) text.replace(at, std::strlen(port), "port: \"0\"");
  }
  const std::size_t op_at = text.find("name: \"" + op + "\"");
  EXPECT_NE(op_at, std::string::npos) << op;
  std::size_t at = text.find(" " + name + ": ", op_at);
  EXPECT_NE(at, std::string::npos) << name;
  if (op_at == std::string::npos || at == std::string::npos) return "";
  at += name.size() + 3;
  const std::size_t end = text.find_first_of(",}\n", at);
  text.replace(at, end - at, value);
  line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + at, '\n'));
  return text;
}

// The main job's own description, one setting changed: each refused at its own line with its
// range, whichever operator reads it and however it reads it (a number, a number held as text, a
// value checked against another setting).
TEST(ConstantRefusal, MainJobSettingsOutOfTheirRangeAreRefusedAtTheirLine) {
  struct MainJobCase {
    const char* op;
    const char* name;
    const char* value;
    const char* says;
  };
  const MainJobCase cases[] = {
      {"siriHandler::BusRouteProjection", "onRouteDistance", "\"-7\"",
       "\"-7\", not a number from 0 to 100000"},
      {"siriHandler::ProjectedSiriDB", "onRouteDistance", "\"-7\"",
       "\"-7\", not a number from 0 to 100000"},
      {"siriHandler::BusPosition", "onRouteDistance", "\"-7\"",
       "\"-7\", not a number from 0 to 100000"},
      {"JourneyShapeHistory::TrajectoryStore", "onRouteDistance", "\"1e23\"",
       "\"1e23\", not a number from 0 to 100000"},
      {"siriHandler::ProjectedSiriDB", "maxReportGap", "\"-7\"",
       "\"-7\", not a whole number from 1 to 86400"},
      {"siriHandler::ProjectedSiriDB", "offRouteSpeed", "\"1e23\"",
       "\"1e23\", not a number from -100 to 100"},
      {"etaFused::EtaFused", "maxPositionLeadSeconds", "\"-7\"",
       "\"-7\", not a whole number from 0 to 86400"},
      {"etaFused::EtaFused", "clMismatchedJourneyPatternPenalty", "\"2\"",
       "\"2\", not a number from 0 to 1"},
      {"shapeConstructor::handler", "loadPort0.publishShapeIndex", "\"-7\"",
       "\"-7\", not a whole number from 0 to 2147483647"},
      {"siriHandler::SiriFlq", "missingDelayValue", "\"ten\"",
       "\"ten\", not a whole number from -86400 to 86400"},
      {"siriHandler::SiriFlq", "cityEast", "\"-7\"",
       "\"-7\", not a number from 8.43 to 180 (not west of cityWest)"},
  };
  ScratchDir dir("lumo-main-job-refusal");
  fs::create_directories(dir.path() / "app");
  fs::create_directories(dir.path() / "data");
  // The broker's connection document, read by an operator built before the history's.
  dir.write("data/jms.yaml",
            "connections:\n  kyv: {host: 127.0.0.1, port: 9}\naccesses:\n  routing: {name: r}\n");
  for (const MainJobCase& c : cases) {
    SCOPED_TRACE(std::string(c.op) + " " + c.name + ": " + c.value);
    int line = 0;
    const fs::path path = dir.write("app/lumo.yaml", mainJobWith(c.op, c.name, c.value, line));
    LumoProcess lumo(path, dir.path() / "stderr.txt");
    EXPECT_EQ(lumo.waitFor(60), 2);  // -2: accepted and still running
    // The last line: the broker, built before the history, says it cannot be reached first.
    const std::string said = readFile(dir.path() / "stderr.txt");
    const std::string last = said.substr(said.rfind('\n', said.size() - 2) + 1);
    EXPECT_EQ(last, "lumo: " + path.string() + ":" + std::to_string(line) + ": operator '" +
                        c.op + "' (" + c.op + "): runtime constant '" + c.name + "' is " +
                        c.says + "\n")
        << said;
  }
}

// The log file at a database file of the description, or at one of its journal files, however
// the path is spelled, is refused before the log is opened: log lines written there corrupt the
// database.
TEST(ConstantRefusal, ALogFileAtADatabaseFileIsRefused) {
  ScratchDir dir("lumo-log-at-database");
  fs::create_directories(dir.path() / "data");
  fs::create_directory_symlink(dir.path() / "data", dir.path() / "data-link");
  const fs::path database = dir.path() / "data" / "lumo.sqlite";
  dir.write("data/lumo.sqlite", "");
  fs::create_hard_link(database, dir.path() / "hard-link");
  fs::create_symlink(database, dir.path() / "soft-link");
  const std::string logs[] = {
      "data/lumo.sqlite",  // relative to the description's folder
      "./data/../data/lumo.sqlite",
      (dir.path() / "data-link" / "lumo.sqlite").string(),
      (dir.path() / "hard-link").string(),
      (dir.path() / "soft-link").string(),
      "data/lumo.sqlite-wal",  // not made yet
      "data/lumo.sqlite-shm",
      "data/lumo.sqlite-journal",
  };
  for (const std::string& log : logs) {
    SCOPED_TRACE(log);
    const fs::path path = dir.write("app.yaml", oneOperator("siri-db-sink", "siriSink::siriDBSink",
                                                            kSinkConstants, "dbBackend", "sqlite") +
                                                    "log: {file: " + log + "}\n");
    LumoProcess lumo(path, dir.path() / "stderr.txt");
    EXPECT_EQ(lumo.waitFor(60), 2);
    const std::string said = readFile(dir.path() / "stderr.txt");
    EXPECT_NE(said.find("the SQLite database " + database.string() +
                        ", which lumo keeps for itself: give log.file another name"),
              std::string::npos)
        << said;
    EXPECT_EQ(fs::file_size(database), 0u);
    EXPECT_FALSE(fs::exists(dir.path() / "data" / "lumo.sqlite-wal"));
  }
  // A database not made yet is named all the same, and the refusal makes none.
  fs::remove(database);
  const fs::path path = dir.write("app.yaml", oneOperator("siri-db-sink", "siriSink::siriDBSink",
                                                          kSinkConstants, "dbBackend", "sqlite") +
                                                  "log: {file: data/lumo.sqlite}\n");
  LumoProcess lumo(path, dir.path() / "stderr.txt");
  EXPECT_EQ(lumo.waitFor(60), 2) << readFile(dir.path() / "stderr.txt");
  EXPECT_FALSE(fs::exists(database));
}

// The shared database mapping with every setting the docs put there, merged into each kind of
// operator that takes it: each accepts them all (using those that mean something for it), and
// the application starts.
TEST(ConstantRefusal, SharedDatabaseMappingIsTakenByEveryDatabaseOperator) {
  ScratchDir dir("lumo-shared-database-mapping");
  fs::create_directories(dir.path() / "data");
  // A broker that cannot be reached is an outage; the rest of lumo runs.
  dir.write("data/jms.yaml",
            "connections:\n  kyv: {host: 127.0.0.1, port: 9, timeouts: {shutdownGraceMs: 500}}\n"
            "accesses:\n  routing: {name: lumo.kyv.routing}\n");
  const fs::path path = dir.write("app.yaml", R"(name: shared
dataDirectory: data
log: {file: data/lumo.log}
processingElements:
  - name: sink
    libraries: [siri-db-sink]
    operators:
      - name: sink
        kind: "siriSink::siriDBSink"
        constants:
          <<: &lumoDb
            dbBackend: sqlite
            dbHost: localhost
            dbPort: "5432"
            dbName: lumo
            dbSchema: lumo
            dbUser: lumo
            dbPassword: ""
            dbBusyTimeoutSeconds: "5"
            dbRetryBufferRows: "1000"
            dbShutdownGraceSeconds: "3"
          dbDaoClass: VehicleActivityDAO
          dbDaoMethod: insert
          dbLogStatus: "false"
          dbPoolMaxSize: "1"
      - name: load
        kind: "com.orvik.qrl.pendar.lumo.util::JDBCSource"
        outputs: 1
        constants: {<<: *lumoDb, dbPoolMaxSize: "1", dbDaoClass: SpatialReferenceDAO,
                    dbDaoMethod: stopLink}
  - name: jms
    libraries: [kyv-jms-sink]
    operators:
      - name: jms
        kind: KyvXMLJMSSink
        constants: {<<: *lumoDb, jmsConnectionDocument: jms.yaml, jmsConnection: kyv,
                    jmsAccess: routing}
  - name: history
    libraries: [shape-history]
    operators:
      - name: store
        kind: "JourneyShapeHistory::TrajectoryStore"
        constants: {<<: *lumoDb, sampleInterval: "4", onRouteDistance: "50", edgeMetres: "200",
                    periodSeconds: "300", quietSeconds: "900", lookbackHours: "36",
                    retention: "100"}
)");
  LumoProcess lumo(path, dir.path() / "stderr.txt");
  const fs::path log = dir.path() / "data" / "lumo.log";
  // A refused description ends lumo before the line; the wait then runs out.
  EXPECT_TRUE(lumotest::within(60, [&] {
    return readFile(log).find("application shared started") != std::string::npos;
  })) << readFile(dir.path() / "stderr.txt");
  EXPECT_EQ(lumo.terminateWithin(60), 0) << readFile(dir.path() / "stderr.txt");
}

}  // namespace
