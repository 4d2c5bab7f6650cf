// The daily refresh as one stream, on SQLite: a tiny generated city's timetable, the scheduler on
// a manual clock, the timetable query, the assembly, the validation, a stand-in for the shape
// constructor, the two shape executors, the refresh counter, RefreshResult and Nil.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/hosted/sched/DailySchedule.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/Time.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"
#include "tools/synthetic-city/TimetableRows.h"

namespace {

using namespace com::orvik::qrl::pendar::lumo::main;

// The stop links of each pattern, as the shape constructor would resolve them.
std::map<std::string, std::vector<FLQ::int64>> g_stop_links;

// Stands in for shapeConstructor::handler on its day-change, journey and shape-answer inputs
// (0, 1, 2): passes the date on (port 0); per journey one ShapeInPatternOfJourney (port 1) when its
// pattern has a shape, one PTTJourneyShape request (port 2) for the first journey of a pattern
// without one, the journey held while that request is under way.
class ShapeConstructorStandIn : public FLQ::Operator {
 public:
  explicit ShapeConstructorStandIn(FLQ::OperatorContext& c) : Operator(c) {}
  // Input 0 (a date) is passed on unchanged on output 0, and input 1 carries a journey. Any other
  // input is a shape answer: it records the pattern's shape, assigns it to each journey held for
  // that pattern in arrival order, then removes the hold so later journeys of the pattern are
  // assigned at once.
  void process(const FLQ::Tuple& tuple, FLQ::uint32 port) override {
    // The executor answers inside the request's submission: the lock is taken again.
    std::lock_guard lock(mutex_);
    if (port == 0) {
      submit(tuple, 0);
    } else if (port == 1) {
      onJourney(tuple.as<DatedVehicleJourney>());
    } else {
      const auto& answer = tuple.as<PTTShapeAssignment>();
      const std::string pattern = answer.journeyPatternRef.toUTF8();
      shapes_[pattern] = answer.journeyShapeInJourneyPattern_ID;
      for (const auto& held : held_[pattern]) assign(held, answer.journeyShapeInJourneyPattern_ID);
      held_.erase(pattern);
    }
  }
  using Operator::process;

 private:
  void assign(const DatedVehicleJourney& j, FLQ::int64 shape) {
    ShapeInPatternOfJourney out;
    out.datedVehicleJourneyRef = j.datedVehicleJourneyRef;
    out.date = j.date;
    out.journeyShapeInJourneyPattern_ID = shape;
    submit(out, 1);
  }
  // Three cases per journey: a known shape is assigned straight away, a pattern whose request is
  // under way holds the journey, and the first journey of an unknown pattern opens an empty hold
  // and sends one request.
  void onJourney(const DatedVehicleJourney& j) {
    const std::string pattern = j.journeyPatternRef.toUTF8();
    if (auto s = shapes_.find(pattern); s != shapes_.end()) return assign(j, s->second);
    if (auto h = held_.find(pattern); h != held_.end()) return h->second.push_back(j);
    // The hold is opened before the request is submitted, since the answer can arrive inside
    // submit; the requesting journey itself is not put in the hold, only carried in the request.
    held_[pattern];
    PTTJourneyShape request;
    request.datedVehicleJourneyRef = j.datedVehicleJourneyRef;
    request.date = j.date;
    // Stops are numbered from 1 and placed 100 apart: three calls give seq 1, 2, 3 at offsets 0,
    // 100, 200.
    for (std::size_t k = 0; k < j.datedCall.size(); ++k) {
      StopSeqOffset stop;
      stop.stopRef = j.datedCall[k].stopRef;
      stop.seq = static_cast<FLQ::int32>(k + 1);
      stop.offset = 100.0 * static_cast<double>(k);
      request.stops.push_back(stop);
    }
    // Throws std::out_of_range for a pattern missing from g_stop_links; runRefresh fills it from
    // every pattern of the generated network before the application starts.
    const auto& links = g_stop_links.at(pattern);
    for (std::size_t k = 0; k < links.size(); ++k) {
      StopLinkSeq link;
      link.stopLink = links[k];
      link.seq = static_cast<FLQ::int32>(k + 1);
      request.stopLinks.push_back(link);
    }
    // The journey length is the last stop's offset, 200 for three calls. back() needs at least one
    // call; only journeys that passed the validation, which rejects fewer than two calls, reach
    // input 1.
    request.mileAge = request.stops.back().offset;
    submit(request, 2);
  }

  // Recursive because process is entered again on the same thread while it still holds the lock; a
  // plain mutex would deadlock there.
  std::recursive_mutex mutex_;
  std::map<std::string, FLQ::int64> shapes_;
  std::map<std::string, std::vector<DatedVehicleJourney>> held_;
};
// Registered under the kind that description() gives the operator named shapeConstructor::handler.
FLQ_REGISTER_OPERATOR("test::ShapeConstructorStandIn", ShapeConstructorStandIn);

// The answer loop between the stand-in and the shape executor never sees a final marker, so the
// persist operators' shutdown grace is what ends them: kept short.
std::string database(const std::string& kind, const std::string& dao, const std::string& method) {
  // Builds one database operator's kind and constants for SQLite with a pool of one connection.
  // Only the JDBCPersist kinds get the 0.2 s shutdown grace: database("JDBCPersist",
  // "RefreshResultDAO", "recordRefresh") yields RefreshResult's kind and constants with it.
  return "kind: \"com.orvik.qrl.pendar.lumo.util::" + kind +
         "\"\n        constants: {dbBackend: sqlite, dbHost: \"\", dbPort: \"\", dbName: lumo,"
         " dbSchema: \"\", dbUser: \"\", dbPassword: \"\", dbPoolMaxSize: \"1\", dbDaoClass: " +
         dao + ", dbDaoMethod: " + method + ", serialize: \"true\"" +
         (kind == "JDBCPersist" ? ", dbShutdownGraceSeconds: \"0.2\"" : "") + "}\n";
}

// The wiring of the refresh, from an output ("operator.port") to an input.
std::string streams() {
  const std::string sc = "shapeConstructor::", ex = "shapeConstructor::shapeDBExecutor::",
                    ptt = "pttAdapter::";
  const std::vector<std::pair<std::string, std::string>> edges = {
      {ptt + "Schedule", sc + "handler.0"},
      {sc + "handler.0", ex + "handler.0"},
      {sc + "handler.0", ptt + "pttDBLoader::PTTExecutor"},
      {ptt + "pttDBLoader::PTTExecutor.0", ptt + "pttDBLoader::RawProductionTimetable"},
      {ptt + "pttDBLoader::PTTExecutor.1", ptt + "handler.1"},
      {ptt + "pttDBLoader::RawProductionTimetable", ptt + "handler.0"},
      {ptt + "handler.0", sc + "handler.1"},
      {ptt + "handler.2", ex + "handler.1"},
      {sc + "handler.1", ex + "PTTOnlyStatus"},
      {sc + "handler.2", ex + "PTTJourneyShapeExecutor"},
      {ex + "PTTJourneyShapeExecutor.0", sc + "handler.2"},
      {ex + "PTTOnlyStatus", ex + "handler.2"},
      {ex + "PTTJourneyShapeExecutor.1", ex + "handler.3"},
      {ex + "handler.1", ex + "RefreshResult"},
      {ex + "RefreshResult", ex + "Nil"}};
  std::string out;
  // Each edge becomes one YAML list item with its from and to quoted.
  for (const auto& [from, to] : edges) out += "  - {from: \"" + from + "\", to: \"" + to + "\"}\n";
  return out;
}

std::string description(const std::string& data_directory) {
  // Every counter starts and initialises at zero with no report received yet, so the refresh's
  // counts come only from this load.
  std::string counter =
      "startTotalDVJ: \"0\", startBadDVJ: \"0\", startPttOnlyDVJ: \"0\","
      " startPttShapeDVJ: \"0\", startReceivedPTTReport: \"false\","
      " datePort: \"0\", reportReceivedValue: \"true\", initialTotalDVJ: \"0\","
      " initialBadDVJ: \"0\", initialPttOnlyDVJ: \"0\", initialPttShapeDVJ: \"0\","
      " initialReceivedPTTReport: \"false\", failureLogSource: shapeDBExecutor,"
      " failureMessageKey: BQRZW0102E";
  // Expands into three identical groups of threshold, log source, message key and completion port,
  // differing only in their prefix.
  for (const char* p : {"report", "pttOnly", "pttShape"}) {
    counter += std::string(", ") + p + "Threshold: \"0\", " + p + "LogSource: shapeDBExecutor, " +
               p + "MessageKey: BQRZW0100I, " + p + "CompletionPort: \"1\"";
  }
  return "name: refresh\ndataDirectory: " + data_directory +
         "\nprocessingElements:\n  - name: shape-builder\n    libraries: []\n    operators:\n"
         "      - name: \"pttAdapter::Schedule\"\n"
         "        kind: \"com.orvik.qrl.pendar.lumo.util::DailyScheduler\"\n"
         "        constants: {time: \"00:00\", timeZone: UTC}\n"
         "      - name: \"shapeConstructor::handler\"\n        kind: "
         "\"test::ShapeConstructorStandIn\"\n"
         "        inputs: 3\n        outputs: 3\n"
         "      - name: \"pttAdapter::pttDBLoader::PTTExecutor\"\n        " +
         database("JDBCExecutor", "ProductionTimetableDAO", "selectDatedCalls") +
         "        outputs: 2\n"
         "      - name: \"pttAdapter::pttDBLoader::RawProductionTimetable\"\n"
         "        kind: \"pttAdapter::pttDBLoader::RawProductionTimetable\"\n"
         "        constants: {initialCallList: \"[]\", journeyPort: \"0\", resetTable: \"{}\","
         " windowPort: \"0\", initialTable: \"{}\"}\n"
         "      - name: \"pttAdapter::handler\"\n        kind: \"pttAdapter::handler\"\n"
         "        outputs: 3\n"
         "        constants: {validPort: \"0\", stopListMismatchPort: \"1\", callCheckFailPort: "
         "\"1\","
         " summaryLogSource: pttAdapter, summaryMessageKey: BQRZW0053I, noDateText: \"\","
         " noDataCount: \"0\", noDataLogSource: pttAdapter, noDataMessageKey: BQRZW0055E,"
         " reportPort: \"2\", windowPort: \"0\", initialJourneyPatternStopList: \"{}\","
         " initialStopList: \"[]\"}\n"
         "      - name: \"shapeConstructor::shapeDBExecutor::PTTOnlyStatus\"\n        " +
         database("JDBCPersist", "JourneyAssignmentDAO", "assignExistingShape") +
         "      - name: \"shapeConstructor::shapeDBExecutor::PTTJourneyShapeExecutor\"\n        " +
         database("JDBCExecutor", "JourneyShapeDAO", "createJourneyShape") +
         "        outputs: 2\n"
         "      - name: \"shapeConstructor::shapeDBExecutor::handler\"\n"
         "        kind: \"shapeConstructor::shapeDBExecutor::handler\"\n        inputs: 4\n"
         "        outputs: 2\n        constants: {" +
         counter +
         "}\n"
         "      - name: \"shapeConstructor::shapeDBExecutor::RefreshResult\"\n        " +
         database("JDBCPersist", "RefreshResultDAO", "recordRefresh") +
         "      - name: \"shapeConstructor::shapeDBExecutor::Nil\"\n"
         "        kind: \"shapeConstructor::shapeDBExecutor::Nil\"\n        outputs: 0\n"
         "        constants: {successLogSource: shapeDBExecutor, successMessageKey: BQRZW0101I,"
         " failureLogSource: shapeDBExecutor, failureMessageKey: BQRZW0102E}\n"
         "streams:\n" +
         streams();
}

// One day's refresh on a tiny generated city, with one journey of each rejection kind: the
// application runs until Nil has logged the outcome. `before` runs on the database first.
struct RefreshRun {
  // Filled by makeTimetable; the tests read its journeys and rejected counts.
  lumo::tools::Timetable timetable;
  std::vector<std::string> log;
  // Every captured log text containing fragment, in logged order; a key logged twice gives two
  // lines.
  std::vector<std::string> lines(const std::string& fragment) const {
    std::vector<std::string> out;
    for (const auto& l : log) {
      if (l.find(fragment) != std::string::npos) out.push_back(l);
    }
    return out;
  }
};

// Each call opens a new one-connection pool on the database lumo under dir, so the tests can read
// back what the application wrote there.
lumo::database::ConnectionPool pool(const lumo::database::testing::TempDir& dir) {
  lumo::database::ConnectionUrl url;
  url.database = "lumo";
  lumo::database::DataSourceOptions source;
  source.data_directory = dir.path();
  return lumo::database::ConnectionPool(lumo::database::DataSource::resolve(url, source), 1);
}

// Writes a generated two-line, four-vehicle city's timetable and runs before on it. It then runs
// the application under a manual clock until an outcome is logged or about 5 s pass, and returns
// the captured log.
RefreshRun runRefresh(const lumo::database::testing::TempDir& dir, const std::string& before) {
  RefreshRun run;
  lumo::tools::FleetOptions fleet_options;
  fleet_options.lines = 2;
  fleet_options.vehicles = 4;
  const lumo::tools::SyntheticFleet fleet(fleet_options);
  const auto network = com::orvik::qrl::pendar::lumo::main::testing::SyntheticNetwork::onFleet(
      fleet, fleet_options, {});
  // Set before the application starts, so the shape constructor's lookups find every pattern.
  for (const auto& p : network.patterns()) g_stop_links[p.journeyPatternRef] = p.stopLinks;
  lumo::tools::TimetableOptions options;
  options.with_rejections = true;
  run.timetable = lumo::tools::makeTimetable(fleet, fleet_options, network, options);
  {
    // The pool is released at the end of this block, before the application opens its own database
    // operators.
    lumo::database::ConnectionPool db(pool(dir));
    lumo::tools::writeTimetable(db.acquire().connection(), options.date, run.timetable);
    // before is plain SQL run after the rows are written, such as the trigger the failure test
    // adds.
    if (!before.empty()) *db.acquire() << before;
  }

  std::mutex log_mutex;
  // Operators log on the runner thread while this thread polls the log, hence the mutex around
  // both.
  auto previous = FLQ::setLogHandler([&](const FLQ::LogRecord& r) {
    std::lock_guard lock(log_mutex);
    run.log.push_back(r.text);
  });
  // True once either outcome key, BQRZW0101I or BQRZW0102E, has been logged.
  auto outcome_logged = [&] {
    std::lock_guard lock(log_mutex);
    for (const auto& l : run.log) {
      if (l.find("BQRZW0101I") != std::string::npos || l.find("BQRZW0102E") != std::string::npos)
        return true;
    }
    return false;
  };
  // The clock stays at 1797228000 s, 21600 s after the day's midnight 1797206400, so the 00:00
  // schedule has just passed.
  FLQ::ManualClock clock(FLQ::timestamp(1797228000, 0));  // 2026-12-14T06:00Z
  // The day the scheduler names at start is the day the city was written for.
  EXPECT_EQ(FLQ::JNI::DailySchedule("00:00", "UTC").poll(1797228000LL * 1000), options.date);
  FLQ::setClock(&clock);
  {
    FLQ::Application app(FLQ::parseAppDescription(description(dir.path())));
    std::thread runner([&] { app.run(); });
    // At most 500 polls of 10 ms, about 5 s; if no outcome is logged the run still shuts down and
    // the tests' log expectations fail.
    for (int i = 0; i < 500 && !outcome_logged(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A later day change with the same day's rows would be a second refresh; none comes here.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    app.requestShutdown();
    runner.join();
  }
  // The global clock and log handler go back to their earlier values before the tests run their
  // queries.
  FLQ::setClock(nullptr);
  FLQ::setLogHandler(previous);
  return run;
}

TEST(DailyRefreshStream, OneLoadOneCompletionOneRefreshRow) {
  lumo::database::testing::TempDir dir;
  const RefreshRun run = runRefresh(dir, "");
  const auto& timetable = run.timetable;

  const auto summary = run.lines("BQRZW0053I");
  ASSERT_EQ(summary.size(), 1u);
  EXPECT_NE(summary[0].find("date (2026-12-14)"), std::string::npos) << summary[0];
  // The summary's counts come from the validation: every journey read, and those rejected by
  // either check.
  EXPECT_NE(
      summary[0].find("vehicle journey count (" + std::to_string(timetable.journeys) +
                      "), bad vehicle journey count (" + std::to_string(timetable.rejected) + ")"),
      std::string::npos)
      << summary[0];
  EXPECT_EQ(run.lines("BQRZW0100I").size(), 1u);
  EXPECT_EQ(run.lines("BQRZW0101I").size(), 1u);
  EXPECT_TRUE(run.lines("BQRZW0102E").empty());

  lumo::database::ConnectionPool db(pool(dir));
  auto s = db.acquire();
  int results = 0, status = 0, shapes = 0, assignments = 0;
  long long total = 0;
  *s << "SELECT COUNT(*) FROM refresh_result WHERE date = '2026-12-14'", soci::into(results);
  *s << "SELECT status, totaldvj FROM refresh_result", soci::into(status), soci::into(total);
  *s << "SELECT COUNT(*) FROM journey_shape", soci::into(shapes);
  *s << "SELECT COUNT(*) FROM journey_assignment", soci::into(assignments);
  EXPECT_EQ(results, 1);
  // status 1 is a completed refresh; the failure test reads 0 for a failed one.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(total, static_cast<long long>(timetable.journeys));
  EXPECT_EQ(shapes, 2);
  // Each valid journey gets one assignment; rejected journeys never reach the shape operators.
  EXPECT_EQ(assignments, static_cast<int>(timetable.journeys - timetable.rejected));
}

// The load fails once its rows went out (its record in timetable_load is refused the mark of
// completion): the journeys read are still handled, but the day's refresh is recorded and logged
// as failed, never as done.
TEST(DailyRefreshStream, ALoadThatFailsAfterItsRowsIsAFailedRefresh) {
  lumo::database::testing::TempDir dir;
  // The trigger aborts every UPDATE on timetable_load, so the load's rows are read and sent but
  // its completion mark is refused.
  const RefreshRun run = runRefresh(dir,
                                    "CREATE TRIGGER no_load_record BEFORE UPDATE ON timetable_load"
                                    " BEGIN SELECT RAISE(ABORT, 'disk I/O gone'); END");
  EXPECT_EQ(run.lines("record not processed").size(), 1u);
  EXPECT_TRUE(run.lines("BQRZW0100I").empty());
  EXPECT_TRUE(run.lines("BQRZW0101I").empty());
  EXPECT_EQ(run.lines("BQRZW0102E").size(), 1u);
  EXPECT_EQ(run.lines("the timetable load did not complete").size(), 1u);

  lumo::database::ConnectionPool db(pool(dir));
  auto s = db.acquire();
  // status starts at 1, so reading 0 shows the row was fetched with a failed status rather than
  // left untouched.
  int results = 0, status = 1;
  long long total = 0, bad = 0;
  *s << "SELECT COUNT(*) FROM refresh_result", soci::into(results);
  *s << "SELECT status, totaldvj, baddvj FROM refresh_result WHERE date = '2026-12-14'",
      soci::into(status), soci::into(total), soci::into(bad);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(total, static_cast<long long>(run.timetable.journeys));
  // The counts still cover all journeys read and rejected before the load failed.
  EXPECT_EQ(bad, static_cast<long long>(run.timetable.rejected));
}

}  // namespace
