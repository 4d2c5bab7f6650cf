// One output per input: a database operator that gives a record up emits the failure record its
// data-access method names, with the error logged, and the executor's window marker still follows.
#include <gtest/gtest.h>

#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/ShapeConstructionRecords.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using testing::OperatorHarness;

std::unique_ptr<OperatorHarness> databaseOperator(const lumo::database::testing::TempDir& dir,
                                                  const char* kind, const char* dao_class,
                                                  const char* dao_method, uint32 outputs) {
  return OperatorHarness::ofKind(kind, {.name = "shapeDBExecutor::Op",
                                        .constants = {{"dbHost", ""},
                                                      {"dbPort", ""},
                                                      {"dbName", "lumo"},
                                                      {"dbSchema", ""},
                                                      {"dbUser", ""},
                                                      {"dbPassword", ""},
                                                      {"dbPoolMaxSize", "1"},
                                                      {"dbDaoClass", dao_class},
                                                      {"dbDaoMethod", dao_method},
                                                      {"serialize", "true"},
                                                      {"dbBackend", "sqlite"}},
                                        .inputs = 1,
                                        .outputs = outputs,
                                        .dataDirectory = dir.path()});
}

TEST(FailureRecord, ExecutorAnswersAGivenUpRecordBeforeItsMarker) {
  lumo::database::testing::TempDir dir;
  struct Case {
    const char* name;
    const char* dao_class;
    const char* dao_method;
    std::shared_ptr<Tuple> input;
    uint32 failure_port;
    const char* failure;
  };
  auto date = std::make_shared<DateTrigger>();
  date->date = "2026-12-14;";
  auto request = std::make_shared<PTTJourneyShape>();
  request->datedVehicleJourneyRef = "ghost";
  request->date = "2026-12-14";
  const std::vector<Case> cases = {
      {"timetable of no date", "ProductionTimetableDAO", "selectDatedCalls", date, 1,
       "{date=\"2026-12-14;\",status=false}"},
      {"shape of a journey not in the timetable", "JourneyShapeDAO", "createJourneyShape", request,
       1, "{status=false}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = databaseOperator(dir, "com.orvik.qrl.pendar.lumo.util::JDBCExecutor", c.dao_class,
                              c.dao_method, 2);
    h->push(*c.input, 0);
    EXPECT_EQ(h->describe(c.failure_port), c.failure);
    EXPECT_EQ(h->punctuations(0), std::vector<Punctuation>{Punctuation::WindowMarker});
    EXPECT_EQ(h->metric("nRecordsFailed"), 1);
    EXPECT_TRUE(h->logged("record not processed"));
  }
}

TEST(FailureRecord, PersistAnswersAGivenUpRecord) {
  lumo::database::testing::TempDir dir;
  auto h = databaseOperator(dir, "com.orvik.qrl.pendar.lumo.util::JDBCPersist", "JourneyShapeDAO",
                            "createJourneyShape", 2);
  PTTJourneyShape request;
  request.datedVehicleJourneyRef = "ghost";
  h->push(request, 0);
  EXPECT_EQ(h->describe(1), "{status=false}");
  EXPECT_TRUE(h->punctuations(0).empty());
}

}  // namespace
}  // namespace FLQ::JNI
