/*
 * Tests the projected-activity sink with a temporary data directory. It checks the connection URL
 * built from empty settings and the masked password in the parameter text. It checks that stored
 * rows can be read back from a SQLite file the sink writes there, and that a record of another
 * type is refused.
 */
#include <gtest/gtest.h>
#include <soci/soci.h>
#include <soci/sqlite3/soci-sqlite3.h>

#include <filesystem>

#include "operators/vehicle/projected-siri-db-sink/ProjectedSiriDBSink.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace siriSink {
namespace {

using FLQ::testing::OperatorHarness;

// The projected row as the projection writes it.
struct TestProjectedActivityRow : FLQ::TupleBase<TestProjectedActivityRow> {
  FLQ::ustring datedVehicleJourneyRef, dataFrameRef, vehicle;
  FLQ::timestamp recordTime;
  FLQ::float64 rawLongitude = 0, rawLatitude = 0, projectedLongitude = 0, projectedLatitude = 0,
               projectedOffset = 0, distance = 0;
  FLQ::rstring atStop;
  FLQ::float64 speed = 0;
  FLQ::rstring onRoute, delay, validFlag, timeOffset;
  FLQ::ustring nearestStopID;
  // FLQ_TUPLE is given the sink's own type text, so this record has exactly the type the sink
  // accepts.
  FLQ_TUPLE(TestProjectedActivityRow, projectedSiriDBSink::kProjectedActivityRow,
            datedVehicleJourneyRef, dataFrameRef, vehicle, recordTime, rawLongitude, rawLatitude,
            projectedLongitude, projectedLatitude, projectedOffset, distance, atStop, speed,
            onRoute, delay, validFlag, timeOffset, nearestStopID)
};

// A record of a different type, used only to show that process refuses it.
struct OtherRecord : FLQ::TupleBase<OtherRecord> {
  FLQ::int32 n = 0;
  FLQ_TUPLE(OtherRecord, "tuple<int32 n>", n)
};

class ProjectedSiriDBSinkTest : public ::testing::Test {
 protected:
  ProjectedSiriDBSinkTest() {
    char tmpl[] = "/tmp/lumo-projected-sink-XXXXXX";
    // mkdtemp replaces the XXXXXX with a unique name, so each test gets its own directory, which
    // the destructor removes with the database.
    dir_ = ::mkdtemp(tmpl);
  }
  ~ProjectedSiriDBSinkTest() override { std::filesystem::remove_all(dir_); }
  FLQ::testing::HarnessOptions options() {
    return {.name = "siriSink::projectedSiriDBSink",
            .constants = {{"dbHost", ""},
                          {"dbPort", ""},
                          {"dbName", ""},
                          {"dbSchema", ""},
                          {"dbUser", ""},
                          {"dbPassword", "hidden"},
                          {"dbDaoClass", "ProjectedActivityDAO"},
                          {"dbDaoMethod", "insert"},
                          {"dbLogStatus", "true"},
                          {"dbPoolMaxSize", "1"}},
            .inputs = 1,
            .outputs = 0,
            .dataDirectory = dir_};
  }
  std::string dir_;
};

TEST_F(ProjectedSiriDBSinkTest, EmptySettingsStillGiveTheFixedUrlPieces) {
  auto h = OperatorHarness::of<projectedSiriDBSink>(options());
  auto& op = static_cast<projectedSiriDBSink&>(h->op());
  const auto url = op.getParameters().values("connectionURL");
  ASSERT_EQ(url.size(), 1u);
  // With all pieces empty, the URL keeps only its fixed separators.
  EXPECT_EQ(std::get<std::string>(url[0]), "jdbc:zenbase://:/:currentSchema=;");
  EXPECT_NE(op.getParameters().toText().find("password=********, daoClassName="),
            std::string::npos);
  EXPECT_EQ(op.getParameters().toText().find("hidden"), std::string::npos);
}

TEST_F(ProjectedSiriDBSinkTest, StoresProjectedRowsAndRefusesOtherTypes) {
  auto h = OperatorHarness::of<projectedSiriDBSink>(options());
  TestProjectedActivityRow r;
  r.vehicle = "bus-7";
  r.recordTime = FLQ::timestamp(1700000000, 0);
  r.projectedOffset = 1234.5;
  r.nearestStopID = "stop-Ö";
  // The two rows are identical, so each MAX returns the single stored value, and the non-ASCII
  // stop ID shows the text survives the round trip.
  h->push(r);
  h->push(r);
  h->push(FLQ::Punctuation::FinalMarker);
  // The sink's threads must finish writing before the database file is opened.
  h->runThreads();
  soci::session s(*soci::factory_sqlite3(), "db=" + dir_ + "/lumo.sqlite");
  int count = 0;
  double offset = 0;
  std::string stop;
  s << "SELECT COUNT(*), MAX(projectedoffset), MAX(neareststopid) FROM projected_activity",
      soci::into(count), soci::into(offset), soci::into(stop);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(offset, 1234.5);
  EXPECT_EQ(stop, "stop-Ö");
  EXPECT_TRUE(h->logged("wrote 2 rows"));  // logStatus true

  // Calling process directly with another record type throws instead of storing anything.
  EXPECT_THROW(h->op().process(OtherRecord{}, 0), FLQ::FLQRuntimeOperatorException);
}

}  // namespace
}  // namespace siriSink
