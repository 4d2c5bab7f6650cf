// A full data directory is a passing state for the day's timetable load and the writers of the
// shape constructor: the load, the shape assignments, the new journey shapes and the refresh
// result given while the disk is full are held, retried, and all done once there is room again,
// none answered as failed.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/database/testing/Backends.h"
#include "platform/database/testing/FullDisk.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using lumo::database::testing::FullDisk;
using lumo::database::testing::TempDir;
using namespace std::chrono_literals;

constexpr int kJourneys = 20;
const std::string kDate = "2026-12-14";

std::string journey(int i) { return "J" + std::to_string(i); }

std::vector<std::shared_ptr<Tuple>> assignments() {
  std::vector<std::shared_ptr<Tuple>> out;
  for (int i = 0; i < kJourneys; ++i) {
    auto a = std::make_shared<ShapeInPatternOfJourney>();
    a->datedVehicleJourneyRef = journey(i);
    a->date = kDate;
    a->journeyShapeInJourneyPattern_ID = 1;
    out.push_back(a);
  }
  return out;
}

std::vector<std::shared_ptr<Tuple>> shapeRequests() {
  std::vector<std::shared_ptr<Tuple>> out;
  for (int i = 0; i < kJourneys; ++i) {
    auto r = std::make_shared<PTTJourneyShape>();
    r->datedVehicleJourneyRef = journey(i);
    r->date = kDate;
    StopLinkSeq link;
    link.stopLink = 100 + i;
    link.seq = 1;
    r->stopLinks.push_back(link);
    out.push_back(r);
  }
  return out;
}

std::vector<std::shared_ptr<Tuple>> dayOfLoad() {
  auto d = std::make_shared<DateTrigger>();
  d->date = kDate;
  return {d};
}

std::vector<std::shared_ptr<Tuple>> refreshOutcome() {
  auto r = std::make_shared<RefreshOutcome>();
  r->date = kDate;
  r->status = true;
  r->totalDVJ = r->pttOnlyDVJ = kJourneys;
  return {r};
}

// The timetable rows a shape request needs: each journey's pattern.
void seedTimetable(const TempDir& dir) {
  auto session = lumo::database::testing::testSource("sqlite", dir, "").connect();
  for (int i = 0; i < kJourneys; ++i) {
    const std::string j = journey(i), pattern = "P", stop = "S";
    *session << "INSERT INTO dated_call VALUES (:j, :d, :p, 1, :s, 1, 1)", soci::use(j),
        soci::use(kDate), soci::use(pattern), soci::use(stop);
  }
}

long long rows(const TempDir& dir, const std::string& table) {
  auto session = lumo::database::testing::testSource("sqlite", dir, "").connect();
  long long n = 0;
  *session << "SELECT COUNT(*) FROM " + table, soci::into(n);
  return n;
}

TEST(DiskFull, RecordsGivenWhileTheDiskIsFullAreStoredOnceThereIsRoom) {
  FullDisk::install();  // before the operators open their connections
  struct Case {
    const char* name;  // the operator of the application
    const char* kind;
    const char* dao_class;
    const char* dao_method;
    std::map<std::string, std::string> settings;  // as the application sets them
    std::vector<std::shared_ptr<Tuple>> input;
    uint32 answer_port;
    const char* table;
  };
  const std::vector<Case> cases = {
      // Its load is recorded before its rows go out, so that the full disk fails it while nothing
      // went out and it can still run again.
      {"pttAdapter::pttDBLoader::PTTExecutor", "JDBCExecutor", "ProductionTimetableDAO",
       "selectDatedCalls", {{"dbWaitSeconds", "86400"}}, dayOfLoad(), 1, "timetable_load"},
      {"shapeConstructor::shapeDBExecutor::PTTOnlyStatus", "JDBCPersist", "JourneyAssignmentDAO",
       "assignExistingShape", {}, assignments(), 0, "journey_assignment"},
      {"shapeConstructor::shapeDBExecutor::PTTJourneyShapeExecutor", "JDBCExecutor",
       "JourneyShapeDAO", "createJourneyShape", {{"dbWaitSeconds", "86400"}}, shapeRequests(), 1,
       "journey_assignment"},
      {"shapeConstructor::shapeDBExecutor::RefreshResult", "JDBCPersist", "RefreshResultDAO",
       "recordRefresh", {}, refreshOutcome(), 0, "refresh_result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::map<std::string, std::string> constants = {
        {"dbHost", ""},           {"dbPort", ""},        {"dbName", "lumo"},
        {"dbSchema", ""},         {"dbUser", ""},        {"dbPassword", ""},
        {"dbPoolMaxSize", "1"},   {"dbDaoClass", c.dao_class},
        {"dbDaoMethod", c.dao_method}, {"serialize", "true"}, {"dbBackend", "sqlite"}};
    constants.insert(c.settings.begin(), c.settings.end());
    auto h = testing::OperatorHarness::ofKind(
        std::string("com.orvik.qrl.pendar.lumo.util::") + c.kind,
        {.name = c.name,
         .constants = constants,
         .inputs = 1,
         .outputs = 2,
         .dataDirectory = dir.path()});
    seedTimetable(dir);

    FullDisk::setFull(true);
    std::thread deliver([&] {
      for (const auto& record : c.input) h->push(*record, 0);
    });
    // Longer than a few tries of a record (about 1.5 s).
    std::this_thread::sleep_for(3s);
    FullDisk::setFull(false);
    deliver.join();

    EXPECT_EQ(rows(dir, c.table), static_cast<long long>(c.input.size()));
    EXPECT_EQ(h->metric("nRecordsFailed"), 0);
    EXPECT_EQ(h->describe(c.answer_port).find("status=false"), std::string::npos)
        << h->describe(c.answer_port);
    EXPECT_TRUE(h->logged("database unavailable"));
    EXPECT_TRUE(h->logged("database reachable again"));
  }
}

}  // namespace
}  // namespace FLQ::JNI
