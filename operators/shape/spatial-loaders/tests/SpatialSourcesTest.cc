// The seven spatial sources (hosted JDBCSource kind with the SpatialReferenceDAO methods) on SQLite
// and on a throwaway PostgreSQL server: rows inserted out of order come back in the order the
// consumers need, with window counts; each load ends with exactly one window marker; a refused
// query stops the source with its name and the database's reason; a database that goes away
// before the first row is waited for.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "operators/shape/spatial-loaders/testing/SpatialLoadWiring.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/DaoRegistry.h"
#include "platform/database/QueryMethod.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/SpatialRecords.h"

namespace shapeConstructor::spatialLoader {
namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;
namespace dbt = lumo::database::testing;
using FLQ::testing::OperatorHarness;

constexpr const char* kSourceKind = "com.orvik.qrl.pendar.lumo.util::JDBCSource";

// A small network, every table filled out of key order.
const char* const kNetwork[] = {
    "INSERT INTO spatial_point VALUES (3, 60.375, 24.375), (1, 60.125, 24.125),"
    " (2, 60.25, 24.25)",
    "INSERT INTO bus_stop VALUES ('S2', 60.5, 24.5), ('S1', 60.0, 24.0)",
    "INSERT INTO route_link VALUES (12, 2, 3, 150.5), (11, 1, 2, 100.25), (13, 3, 1, 75)",
    "INSERT INTO stop_link VALUES (2, 'S2', 'S1', 'false', 0, 0),"
    " (1, 'S1', 'S2', 'true', 5.5, 2.25)",
    "INSERT INTO stop_link_route_link VALUES (1, 2, 12), (2, 1, 13), (1, 1, 11)",
    "INSERT INTO journey_pattern_stop_link VALUES ('P2', 'S2', 'S1', 2), ('P1', 'S2', 'S1', 2),"
    " ('P1', 'S1', 'S2', 1)",
    "INSERT INTO journey_shape (id, mileage, createdat) VALUES (1, 326, 0), (2, 75, 0)",
    "INSERT INTO journey_shape_stop_link VALUES (2, 1, 2), (1, 2, 2), (1, 1, 1)",
    // P1: two shapes of equal time (11, 12) and an older one (10).
    "INSERT INTO journey_pattern_shape (id, journeypatternref, journeyshaperef, createdat) VALUES"
    " (10, 'P1', 1, 100), (11, 'P1', 2, 200), (13, 'P2', 2, 50), (12, 'P1', 1, 200)",
};

class SpatialSourcesTest : public ::testing::TestWithParam<std::string> {
 protected:
  FLQ::testing::HarnessOptions options(const std::string& method, const std::string& port = "") {
    std::map<std::string, std::string> c = {
        {"dbHost", "127.0.0.1"}, {"dbPort", "1"},
        {"dbName", "lumo"},      {"dbSchema", schema_},
        {"dbUser", ""},          {"dbPassword", ""},
        {"dbPoolMaxSize", "1"},  {"dbDaoClass", "SpatialReferenceDAO"},
        {"dbDaoMethod", method}, {"dbBackend", GetParam()}};
    if (GetParam() == "postgresql") {
      std::string why;
      auto* pg = dbt::sharedPostgres(&why);
      if (pg == nullptr) ADD_FAILURE() << why;
      c["dbPort"] = !port.empty() ? port : pg ? pg->portText() : "1";
      c["dbUser"] = dbt::PostgresServer::kUser;
      c["dbPassword"] = dbt::PostgresServer::kPassword;
    }
    return {.name = testing::sourceName(method),
            .constants = c,
            .inputs = 0,
            .outputs = 1,
            .dataDirectory = dir_.path()};
  }
  void execute(const std::vector<std::string>& statements) {
    lumo::database::ConnectionPool pool(dbt::testSource(GetParam(), dir_, schema_), 1);
    auto s = pool.acquire();
    for (const std::string& sql : statements) *s << sql;
  }
  // Runs the source to its end; expects a window marker and then a final marker.
  template <class Row>
  std::vector<Row> load(const std::string& method) {
    auto h = OperatorHarness::ofKind(kSourceKind, options(method));
    h->runThreads();
    EXPECT_FALSE(h->failed());
    const std::vector<FLQ::Punctuation> markers = {FLQ::Punctuation::WindowMarker,
                                                   FLQ::Punctuation::FinalMarker};
    EXPECT_EQ(h->punctuations(0), markers);
    const auto events = h->events(0);
    if (events.size() >= 2) {
      EXPECT_FALSE(events[events.size() - 2].isTuple());
    }
    return h->tuples<Row>(0);
  }
  dbt::TempDir dir_;
  std::string schema_ = dbt::uniqueSchema();
};

rec::StopLinkRow stopLink(FLQ::int64 id, const char* from, const char* to, const char* dft,
                          double start, double end) {
  rec::StopLinkRow r;
  r.id = id;
  r.startStopRef = from;
  r.endStopRef = to;
  r.isDefault = dft;
  r.startOffset = start;
  r.endOffset = end;
  return r;
}

rec::StopLinkRouteLinkRow routeLink(FLQ::int64 stop_link, FLQ::int32 count, FLQ::int32 seq,
                                    FLQ::int64 ref, FLQ::int64 from, FLQ::int64 to, double length) {
  rec::StopLinkRouteLinkRow r;
  r.stopLinkRef = stop_link;
  r.routeLinkCount = count;
  r.routeLinkSeq = seq;
  r.routeLinkRef = ref;
  r.startPointRef = from;
  r.endPointRef = to;
  r.length = length;
  return r;
}

rec::AssignedStopLinkRow assigned(const char* pattern, FLQ::int32 count, const char* from,
                                  const char* to, FLQ::int64 stop_link) {
  rec::AssignedStopLinkRow r;
  r.journeyPatternRef = pattern;
  r.count = count;
  r.startStopRef = from;
  r.endStopRef = to;
  r.stopLinkRef = stop_link;
  return r;
}

rec::PointPositionRow point(FLQ::int64 ref, double lat, double lon) {
  rec::PointPositionRow r;
  r.pointRef = ref;
  r.latitude = lat;
  r.longitude = lon;
  return r;
}

rec::BusStopPositionRow stop(const char* ref, double lat, double lon) {
  rec::BusStopPositionRow r;
  r.stopRef = ref;
  r.latitude = lat;
  r.longitude = lon;
  return r;
}

rec::JourneyPatternShapeRow shape(const char* pattern, FLQ::int32 count, FLQ::int64 id,
                                  FLQ::int64 ref) {
  rec::JourneyPatternShapeRow r;
  r.journeyPatternRef = pattern;
  r.count = count;
  r.id = id;
  r.journeyShapeRef = ref;
  return r;
}

rec::JourneyShapeStopLinkRow shapeLink(FLQ::int64 shape, FLQ::int32 count, FLQ::int32 seq,
                                       FLQ::int64 stop_link) {
  rec::JourneyShapeStopLinkRow r;
  r.journeyShapeRef = shape;
  r.stopLinkCount = count;
  r.stopLinkSeq = seq;
  r.stopLinkRef = stop_link;
  return r;
}

TEST_P(SpatialSourcesTest, EachSourceDeliversItsTableInOrderThenOneMarker) {
  execute({std::begin(kNetwork), std::end(kNetwork)});
  EXPECT_EQ(load<rec::StopLinkRow>("stopLink"),
            (std::vector{stopLink(1, "S1", "S2", "true", 5.5, 2.25),
                         stopLink(2, "S2", "S1", "false", 0, 0)}));
  EXPECT_EQ(load<rec::StopLinkRouteLinkRow>("stopLinkRouteLink"),
            (std::vector{routeLink(1, 2, 1, 11, 1, 2, 100.25), routeLink(1, 2, 2, 12, 2, 3, 150.5),
                         routeLink(2, 1, 1, 13, 3, 1, 75)}));
  EXPECT_EQ(load<rec::AssignedStopLinkRow>("journeyPatternAssignedStopLinkDetail"),
            (std::vector{assigned("P1", 2, "S1", "S2", 1), assigned("P1", 2, "S2", "S1", 2),
                         assigned("P2", 1, "S2", "S1", 2)}));
  EXPECT_EQ(
      load<rec::PointPositionRow>("pointPosition"),
      (std::vector{point(1, 60.125, 24.125), point(2, 60.25, 24.25), point(3, 60.375, 24.375)}));
  EXPECT_EQ(load<rec::BusStopPositionRow>("busStopPosition"),
            (std::vector{stop("S1", 60.0, 24.0), stop("S2", 60.5, 24.5)}));
  EXPECT_EQ(load<rec::JourneyPatternShapeRow>("journeyPatternShape"),
            (std::vector{shape("P1", 3, 12, 1), shape("P1", 3, 11, 2), shape("P1", 3, 10, 1),
                         shape("P2", 1, 13, 2)}));
  EXPECT_EQ(load<rec::JourneyShapeStopLinkRow>("journeyShapeStopLink"),
            (std::vector{shapeLink(1, 2, 1, 1), shapeLink(1, 2, 2, 2), shapeLink(2, 1, 1, 2)}));
}

TEST_P(SpatialSourcesTest, EmptyTablesGiveOnlyTheMarker) {
  for (const char* method :
       {"stopLink", "stopLinkRouteLink", "journeyPatternAssignedStopLinkDetail", "pointPosition",
        "busStopPosition", "journeyPatternShape", "journeyShapeStopLink"}) {
    SCOPED_TRACE(method);
    EXPECT_TRUE(load<rec::StopLinkRow>(method).empty());
  }
}

// A position that is no number within its WGS84 range leaves, after the good ones, with both
// coordinates NaN, never as a place on the map: SQLite keeps the text 'NaN' or 'Infinity' in a REAL
// column as text, which its driver would read as 0.0; PostgreSQL stores them as numbers.
TEST_P(SpatialSourcesTest, PositionsThatAreNoWgs84PositionsLeaveAsNaN) {
  execute({"INSERT INTO spatial_point VALUES (5, 60.5, 'Infinity'), (1, 60.125, 24.125),"
           " (2, 60.25, 'NaN'), (3, 1e308, 24.0), (4, -90.5, 24.0), (6, -90, -180)",
           "INSERT INTO bus_stop VALUES ('S2', 'NaN', 24.5), ('S1', 60.0, 24.0)"});
  const auto points = load<rec::PointPositionRow>("pointPosition");
  ASSERT_EQ(points.size(), 6u);
  EXPECT_EQ(points[0], point(1, 60.125, 24.125));
  EXPECT_EQ(points[1], point(6, -90, -180));
  for (std::size_t i = 2; i < points.size(); ++i) {
    SCOPED_TRACE(points[i].pointRef);
    EXPECT_EQ(points[i].pointRef, static_cast<FLQ::int64>(i));
    EXPECT_TRUE(std::isnan(points[i].latitude) && std::isnan(points[i].longitude));
  }
  const auto stops = load<rec::BusStopPositionRow>("busStopPosition");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0], stop("S1", 60.0, 24.0));
  EXPECT_EQ(stops[1].stopRef, "S2");
  EXPECT_TRUE(std::isnan(stops[1].latitude) && std::isnan(stops[1].longitude));

  // The held form gives the same records in the same order.
  const auto* method =
      lumo::database::DaoRegistry::instance().find("SpatialReferenceDAO", "pointPosition");
  ASSERT_NE(method, nullptr);
  lumo::database::ConnectionPool pool(dbt::testSource(GetParam(), dir_, schema_), 1);
  std::vector<FLQ::int64> held;
  method->run(*pool.acquire(), nullptr, [&held](const FLQ::Tuple& t, FLQ::uint32) {
    held.push_back(t.as<rec::PointPositionRow>().pointRef);
  });
  EXPECT_EQ(held, (std::vector<FLQ::int64>{1, 6, 2, 3, 4, 5}));
}

// More rows than one cursor batch on PostgreSQL: every row once, in order.
TEST_P(SpatialSourcesTest, ALargeLoadStreamsWhole) {
  constexpr int kRows = 2 * lumo::database::QueryMethod::kStreamBatchRows + 17;
  {
    lumo::database::ConnectionPool pool(dbt::testSource(GetParam(), dir_, schema_), 1);
    auto s = pool.acquire();
    soci::transaction tx(*s);
    long long ref = 0;
    double lat = 0;
    soci::statement st = (s->prepare << "INSERT INTO spatial_point VALUES (:r, :a, :o)",
                          soci::use(ref), soci::use(lat), soci::use(lat));
    for (int i = kRows; i > 0; --i) {
      ref = i;
      lat = i / 1024.0;
      st.execute(true);
    }
    tx.commit();
  }
  const auto rows = load<rec::PointPositionRow>("pointPosition");
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kRows));
  for (int i = 0; i < kRows; ++i) {
    ASSERT_EQ(rows[i].pointRef, i + 1);
    ASSERT_EQ(rows[i].longitude, (i + 1) / 1024.0);
  }
}

// Streamed rows leave while the query runs: a query that fails at its 3000th row has handed on
// the rows before (a whole cursor batch on PostgreSQL), where the held form hands on none.
TEST_P(SpatialSourcesTest, StreamedRowsLeaveBeforeTheQueryEnds) {
  const bool pg = GetParam() == "postgresql";
  const std::string failing =
      std::string(
          "WITH RECURSIVE s(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM s WHERE g < 5000)"
          " SELECT g AS pointref, ") +
      (pg ? "1.0 / (3000 - g)" : "json(CASE g WHEN 3000 THEN 'x' ELSE '1' END)") +
      " AS latitude, 0.0 AS longitude FROM s";
  const lumo::database::QueryMethod method(failing, {}, rec::PointPositionRow::kTypeString);
  lumo::database::ConnectionPool pool(dbt::testSource(GetParam(), dir_, schema_), 1);
  auto s = pool.acquire();
  for (const bool streamed : {true, false}) {
    SCOPED_TRACE(streamed ? "stream" : "run");
    int emitted = 0;
    const lumo::database::Emit count = [&emitted](const FLQ::Tuple&, FLQ::uint32) { ++emitted; };
    EXPECT_ANY_THROW(streamed ? method.stream(*s, nullptr, count) : method.run(*s, nullptr, count));
    EXPECT_EQ(emitted, streamed ? (pg ? lumo::database::QueryMethod::kStreamBatchRows : 2999) : 0);
  }
}

// A query the database refuses stops the application with the source's name and the reason,
// rather than leaving the consumer waiting for the marker.
TEST_P(SpatialSourcesTest, ARefusedQueryIsAStartUpError) {
  execute({"DROP TABLE journey_shape_stop_link"});
  auto h = OperatorHarness::ofKind(kSourceKind, options("journeyShapeStopLink"));
  h->runThreads();
  EXPECT_TRUE(h->failed());
  EXPECT_TRUE(h->punctuations(0).empty() ||
              h->punctuations(0) == std::vector{FLQ::Punctuation::FinalMarker});
  bool named = false;
  for (const FLQ::LogRecord& r : h->logRecords()) {
    named = named || (r.text.find("shapeConstructor::spatialLoader::JourneyShapeStopLink") !=
                          std::string::npos &&
                      r.text.find("refused the query") != std::string::npos &&
                      r.text.find("journey_shape_stop_link") != std::string::npos);
  }
  EXPECT_TRUE(named);
}

// The server goes away after start-up and comes back: the source waits, says so, then loads.
TEST_P(SpatialSourcesTest, AnUnreachableDatabaseIsWaitedFor) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "an embedded database cannot go away";
  // The shared server first: a server's watchdog ends when no process holds its pipe, and a
  // watchdog forked later would hold this one's.
  std::string why;
  ASSERT_NE(dbt::sharedPostgres(&why), nullptr) << why;
  auto own = dbt::PostgresServer::start(&why);
  ASSERT_NE(own, nullptr) << why;
  auto options_own = options("busStopPosition", own->portText());
  {
    lumo::database::DataSourceOptions o;
    o.backend = "postgresql";
    o.user = dbt::PostgresServer::kUser;
    o.password = lumo::database::Secret(dbt::PostgresServer::kPassword);
    lumo::database::ConnectionUrl url;
    url.host = "127.0.0.1";
    url.port = own->portText();
    url.database = dbt::PostgresServer::kDatabase;
    url.schema = schema_;
    lumo::database::ConnectionPool pool(lumo::database::DataSource::resolve(url, o), 1);
    *pool.acquire() << "INSERT INTO bus_stop VALUES ('S1', 1, 2)";
  }
  auto h = OperatorHarness::ofKind(kSourceKind, options_own);
  own->stop();
  h->startThreads();
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_TRUE(h->punctuations(0).empty());
  EXPECT_TRUE(h->logged("database unavailable, waiting to run the query"));
  ASSERT_TRUE(own->startAgain());
  EXPECT_TRUE(h->waitForPunctuations(1, 20));
  h->stopThreads();
  EXPECT_FALSE(h->failed());
  EXPECT_EQ(h->tuples<rec::BusStopPositionRow>(0), std::vector{stop("S1", 1, 2)});
}

INSTANTIATE_TEST_SUITE_P(Backends, SpatialSourcesTest,
                         ::testing::Values(std::string("sqlite"), std::string("postgresql")),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace shapeConstructor::spatialLoader
