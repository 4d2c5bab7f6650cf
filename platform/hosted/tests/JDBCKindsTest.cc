// The hosted JDBC kinds on both backends: a source's rows and marker, an executor's answers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <cstdlib>

#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/QueryMethod.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/JDBCKindOperator.h"
#include "platform/hosted/JVMControl.h"
#include "platform/hosted/JavaOpLibrary.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace FLQ::JNI {
namespace {

using lumo::database::testing::TestVehicleActivityRow;
using testing::OperatorHarness;

struct VehicleKey : TupleBase<VehicleKey> {
  ustring vehicle;
  FLQ_TUPLE(VehicleKey, "tuple<ustring vehicle>", vehicle)
};

LUMO_REGISTER_DAO(
    "TestDAO", "byVehicle",
    std::make_unique<lumo::database::QueryMethod>(
        "SELECT recordtime, validtime, datedvehiclejourneyref, longitude, latitude,"
        " delay, vehicle, atstop FROM vehicle_activity WHERE vehicle = :v ORDER BY id",
        std::vector<std::string>{"vehicle"}, TestVehicleActivityRow::kTypeString));

class JDBCKindsTest : public ::testing::TestWithParam<std::string> {
 protected:
  testing::HarnessOptions options(const char* method, uint32 inputs) {
    std::map<std::string, std::string> c = {{"dbHost", "127.0.0.1"},  {"dbPort", "1"},
                                            {"dbName", "lumo"},       {"dbSchema", schema_},
                                            {"dbUser", ""},           {"dbPassword", ""},
                                            {"dbPoolMaxSize", "2"},   {"dbDaoClass", "TestDAO"},
                                            {"dbDaoMethod", method},  {"serialize", "true"},
                                            {"dbBackend", GetParam()}};
    if (GetParam() == "postgresql") {
      std::string why;
      auto* pg = lumo::database::testing::sharedPostgres(&why);
      if (pg == nullptr) ADD_FAILURE() << why;
      c["dbPort"] = pg ? pg->portText() : "1";
      c["dbUser"] = lumo::database::testing::PostgresServer::kUser;
      c["dbPassword"] = lumo::database::testing::PostgresServer::kPassword;
    }
    return {.name = "spatialLoader::Rows",
            .constants = c,
            .inputs = inputs,
            .outputs = 1,
            .dataDirectory = dir_.path()};
  }
  void insertRows(int n) {
    auto source = lumo::database::testing::testSource(GetParam(), dir_, schema_);
    lumo::database::ConnectionPool pool(source, 1);
    auto s = pool.acquire();
    std::vector<TestVehicleActivityRow> rows;
    for (int i = 0; i < n; ++i) rows.push_back(lumo::database::testing::vehicleRow(i));
    std::vector<const Tuple*> view;
    for (auto& r : rows) view.push_back(&r);
    lumo::database::DaoRegistry::instance()
        .find("VehicleActivityDAO", "insert")
        ->write(s.connection(), view);
  }
  lumo::database::testing::TempDir dir_;
  std::string schema_ = lumo::database::testing::uniqueSchema();
};

constexpr const char* kSource = "com.orvik.qrl.pendar.lumo.util::JDBCSource";
constexpr const char* kExecutor = "com.orvik.qrl.pendar.lumo.util::JDBCExecutor";

TEST_P(JDBCKindsTest, SourceEmitsItsRowsThenOneWindowMarkerAlsoWhenEmpty) {
  for (int rows : {0, 3}) {
    SCOPED_TRACE(rows);
    if (rows) insertRows(rows);
    auto o = options("selectAll", 0);
    o.constants["dbDaoClass"] = "VehicleActivityDAO";
    auto h = OperatorHarness::ofKind(kSource, o);
    h->runThreads();
    auto got = h->tuples<TestVehicleActivityRow>(0);
    ASSERT_EQ(got.size(), std::size_t(rows));
    for (int i = 0; i < rows; ++i) EXPECT_EQ(got[i], lumo::database::testing::vehicleRow(i));
    const std::vector<Punctuation> markers = {Punctuation::WindowMarker, Punctuation::FinalMarker};
    EXPECT_EQ(h->punctuations(0), markers);
    const auto events = h->events(0);
    EXPECT_FALSE(events.at(events.size() - 2).isTuple());  // the rows come before the marker
  }
}

TEST_P(JDBCKindsTest, ExecutorAnswersEachRecordFollowedByAWindowMarker) {
  insertRows(20);  // vehicles bus-0 .. bus-12, bus-0 .. bus-6 twice
  auto h = OperatorHarness::ofKind(kExecutor, options("byVehicle", 1));
  auto& op = static_cast<JDBCKindOperator&>(h->op());
  EXPECT_NE(op.getParameters().toText().find(", serialize=true"), std::string::npos);
  VehicleKey key;
  key.vehicle = "bus-3";
  h->push(key);
  key.vehicle = "nobody";
  h->push(key);
  key.vehicle = "bus-12";
  h->push(key);
  std::string trace;
  for (const auto& e : h->events(0)) {
    trace += e.isTuple() ? e.tuple->getAttributeValue("vehicle").toText() + " " : "W ";
  }
  EXPECT_EQ(trace, "\"bus-3\" \"bus-3\" W W \"bus-12\" W ");
}

TEST_P(JDBCKindsTest, BridgeStepsOfAVirtualMachineAreRecordedOnly) {
  auto h = OperatorHarness::ofKind(kSource, options("byVehicle", 0));
  auto& op = static_cast<JDBCKindOperator&>(h->op());
  EXPECT_EQ(op.getSetup().entries().back().name, "daoMethodName");  // no input-port entry
  uint8 flag = 1;
  JVMControl* jvm = JVMControl::getJVM("ignored", {}, flag);
  EXPECT_EQ(flag, 0);  // joined, not started again
  const std::vector<std::string> options = {"-Xms256m", "-Xmx4096m", kDatabaseVmArgs[2]};
  EXPECT_EQ(jvm->options(), options);
  EXPECT_THAT(jvm->toolkitDirectory(), ::testing::EndsWith("/toolkits/flq/flq/utility/JavaOp"));
}

INSTANTIATE_TEST_SUITE_P(Backends, JDBCKindsTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace FLQ::JNI
