/*
 * Tests siriDBSink through OperatorHarness: the parameter table built from the db* constants,
 * storing rows into an embedded SQLite database, and refusing bad settings at start-up. Each
 * fixture makes its own temporary data directory and removes it when the test ends.
 */
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>

#include "operators/vehicle/records/VehicleActivityRow.h"
#include "operators/vehicle/siri-db-sink/SiriDBSink.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriSink {
namespace {

using FLQ::testing::OperatorHarness;

class SiriDBSinkTest : public ::testing::Test {
 protected:
  SiriDBSinkTest() {
    // mkdtemp replaces the XXXXXX suffix in place, so the template must be a writable array.
    char tmpl[] = "/tmp/lumo-siri-db-sink-XXXXXX";
    dir_ = ::mkdtemp(tmpl);
  }
  ~SiriDBSinkTest() override { std::filesystem::remove_all(dir_); }

  // options() gives one valid base set of settings, and the refusal test changes a single constant
  // in it.
  FLQ::testing::HarnessOptions options() {
    return {.name = "siriSink::siriDBSink",
            .constants = {{"dbHost", "localhost"},
                          {"dbPort", "5432"},
                          {"dbName", "feed"},
                          {"dbSchema", "lumo"},
                          {"dbUser", "writer"},
                          {"dbPassword", "pa55-word"},
                          {"dbDaoClass", "VehicleActivityDAO"},
                          {"dbDaoMethod", "insert"},
                          {"dbLogStatus", "false"},
                          {"dbPoolMaxSize", "4"}},
            .inputs = 1,
            .outputs = 0,
            .dataDirectory = dir_};
  }
  std::string dir_;
};

// recordTime, validTime and vehicle vary with i, so the last stored row can be recognised as
// bus-1233.
siriHandler::VehicleActivityRow row(int i) {
  siriHandler::VehicleActivityRow r;
  r.recordTime = FLQ::timestamp(1700000000 + i, 5);
  r.validTime = FLQ::timestamp(1700000100 + i, 0);
  r.datedVehicleJourneyRef = "DVJ-1";
  r.longitude = 18.06;
  r.latitude = 59.33;
  r.delay = "PT2M";
  r.vehicle = FLQ::ustring("bus-" + std::to_string(i));
  r.atStop = "false";
  return r;
}

// The text form masks the password as ********, while the setup still holds the real value. The
// order of the setup entries is checked too, from [kind] to the input-port logic entry.
TEST_F(SiriDBSinkTest, ParameterTableInOrderWithThePasswordRedacted) {
  auto h = OperatorHarness::of<siriDBSink>(options());
  auto& op = static_cast<siriDBSink&>(h->op());
  // connectionURL is assembled from dbHost, dbPort, dbName and dbSchema.
  EXPECT_EQ(op.getParameters().toText(),
            "className=\"com.orvik.qrl.pendar.lumo.db.JDBCPersist\", vmArg=\"-Xms256m\", "
            "vmArg=\"-Xmx4096m\", "
            "vmArg=\"-XX:CompileCommand=exclude,com/orvik/kyv/util/ISO8601Format.format\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/lumo_util.jar\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/torrix.database.jar\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/zenbase-jdbc.jar\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/kyv.jar\", "
            "connectionURL=\"jdbc:zenbase://localhost:5432/feed:currentSchema=lumo;\", "
            "userName=\"writer\", password=********, daoClassName=\"VehicleActivityDAO\", "
            "daoMethodName=\"insert\", logStatus=false, db_pool_max_size=4");
  std::vector<std::string> setup;
  for (const auto& e : op.getSetup().entries()) setup.push_back(e.name);
  const std::vector<std::string> expected = {
      "[kind]",           "className",         "vmArg",        "vmArg",         "vmArg",
      "classLibrary",     "classLibrary",      "classLibrary", "classLibrary",  "connectionURL",
      "userName",         "password",          "daoClassName", "daoMethodName", "logStatus",
      "db_pool_max_size", "[inputPortLogic].0"};
  EXPECT_EQ(setup, expected);
  EXPECT_EQ(op.getSetup().get<std::string>("[kind]"),
            "com.orvik.qrl.pendar.lumo.util::JDBCPersist");
  EXPECT_EQ(op.getSetup().get<std::string>("password"), "pa55-word");
}

TEST_F(SiriDBSinkTest, StoresEveryRowInTheEmbeddedDatabase) {
  auto h = OperatorHarness::of<siriDBSink>(options());
  for (int i = 0; i < 1234; ++i) h->push(row(i));
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  // The final marker pushed above lets runThreads run the sink to completion, so all 1234 rows are
  // written before the database is read.
  h->runThreads();
  EXPECT_EQ(h->metric("nRowsWritten"), 1234);
  // The database file is named after dbName and lies in the fixture's data directory.
  soci::session s(*soci::factory_sqlite3(), "db=" + dir_ + "/feed.sqlite");
  int count = 0;
  std::string last_vehicle;
  long long record_time = 0;
  s << "SELECT COUNT(*) FROM vehicle_activity", soci::into(count);
  s << "SELECT vehicle, recordtime FROM vehicle_activity ORDER BY id DESC LIMIT 1",
      soci::into(last_vehicle), soci::into(record_time);
  EXPECT_EQ(count, 1234);
  EXPECT_EQ(last_vehicle, "bus-1233");
  // The record time is stored in nanoseconds: (1700000000 + 1233) × 10^9 + 5 ns.
  EXPECT_EQ(record_time, (1700000000LL + 1233) * 1000000000LL + 5);
}

// Each bad setting must throw during construction, with the expected fragment in the message and
// never the password. Failures carrying QDVMR5057E are not checked for the operator-name context.
TEST_F(SiriDBSinkTest, BadSettingsFailStartUpWithTheOperatorsName) {
  struct Case {
    const char* setting;
    const char* value;
    const char* fragment;
  };
  const Case cases[] = {{"dbDaoMethod", "nosuch", "unknown data-access method 'nosuch'"},
                        {"dbPoolMaxSize", "eight", "QDVMR5057E"},
                        {"dbPoolMaxSize", "0", "is \"0\", not a whole number from 1 to 2147483647"},
                        {"dbLogStatus", "maybe", "QDVMR5057E"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    auto o = options();
    o.constants[c.setting] = c.value;
    try {
      OperatorHarness::of<siriDBSink>(o);
      ADD_FAILURE() << "started with " << c.setting << "=" << c.value;
    } catch (const FLQ::FLQRuntimeException& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("pa55-word"), std::string::npos);
      if (std::string(c.fragment) != "QDVMR5057E") {
        EXPECT_EQ(e.getContext(), "siriSink::siriDBSink");
      }
    }
  }
}

}  // namespace
}  // namespace siriSink
