// forecastSink::forecastDBSink on both backends: forecasts stored as parent and child rows, the
// parameter table and set-up in order with the password redacted, markers through to the class,
// and the meaning of daoPoolSize, daoPoolMaxWaterMark and persist.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include "operators/eta/forecast-db-sink/ForecastDBSink.h"
#include "operators/eta/records/EtaRecords.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace forecastSink {
namespace {

using com::orvik::qrl::pendar::lumo::main::EtaForecast;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using FLQ::testing::OperatorHarness;
using lumo::database::testing::PostgresServer;

// Forecast n carries stops 1 to stops, named with a non-ASCII letter to test the text round trip.
// Confidence is 0.5 + 0.1 * s, so stop 3 gives 0.8.
EtaForecast forecast(int n, int stops) {
  EtaForecast f;
  f.datedVehicleJourneyRef = FLQ::ustring("DVJ-" + std::to_string(n));
  f.dataFrameRef = "2026-12-14";
  f.vehicle = FLQ::ustring("bus-" + std::to_string(n));
  f.offset = 10.25 * n;
  f.time = FLQ::timestamp(1765670400 + n, 0);
  f.forecastTime = FLQ::timestamp(1765670401 + n, 0);
  for (int s = 1; s <= stops; ++s) {
    StopEta e;
    e.stop = FLQ::ustring("stop-" + std::to_string(s) + "-Ö");
    e.seq = s;
    e.arrive = FLQ::timestamp(1765670400 + 90 * s, 0);
    e.depart = e.arrive;
    e.confidence = 0.5 + 0.1 * s;
    f.eta.push_back(e);
  }
  return f;
}

// Runs once per backend, "sqlite" and "postgresql". Each test gets its own temporary directory and
// a unique schema, so row counts see only that test's writes.
class ForecastDBSinkTest : public ::testing::TestWithParam<std::string> {
 protected:
  // Gives a complete set of sink constants; extra entries override any of them last. On
  // postgresql, the port and credentials come from the shared test server. If that server is
  // missing, the test fails but still builds options with port "1".
  FLQ::testing::HarnessOptions options(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> c = {{"dbHost", "127.0.0.1"},
                                            {"dbPort", "5432"},
                                            {"dbName", "lumo"},
                                            {"dbSchema", schema_},
                                            {"dbUser", "lumo"},
                                            {"dbPassword", "s3cret-pw"},
                                            {"dbDaoClass", "EtaForecastDAO"},
                                            {"dbDaoMethod", "insert"},
                                            {"dbDaoPoolSize", "500"},
                                            {"dbDaoPoolMaxWaterMark", "10000"},
                                            {"dbLogStatus", "true"},
                                            {"dbPoolMaxSize", "2"},
                                            {"dbPersist", "true"},
                                            {"dbBackend", GetParam()}};
    if (GetParam() == "postgresql") {
      std::string why;
      PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
      if (pg == nullptr) ADD_FAILURE() << why;
      c["dbPort"] = pg ? pg->portText() : "1";
      c["dbUser"] = PostgresServer::kUser;
      c["dbPassword"] = PostgresServer::kPassword;
    }
    for (auto& [k, v] : extra) c[k] = v;
    return {.name = "forecastSink::forecastDBSink",
            .constants = c,
            .inputs = 1,
            .outputs = 0,
            .dataDirectory = dir_.path()};
  }
  // Counts rows through a separate one-connection pool on the same source, so it sees what the
  // sink stored, not the sink's own session.
  int count(const std::string& table) {
    lumo::database::ConnectionPool pool(
        lumo::database::testing::testSource(GetParam(), dir_, schema_), 1);
    auto s = pool.acquire();
    int n = 0;
    *s << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
  }
  lumo::database::testing::TempDir dir_;
  std::string schema_ = lumo::database::testing::uniqueSchema();
};

TEST_P(ForecastDBSinkTest, ForecastsOfOneAndThreeStopsGiveParentAndChildRows) {
  auto h = OperatorHarness::of<forecastDBSink>(options());
  h->push(forecast(1, 1));
  // The window marker between the forecasts must reach the class without stopping the writes.
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(forecast(2, 3));
  h->push(FLQ::Punctuation::FinalMarker);
  // The writer ends only once the class has seen the final marker and written what it took.
  h->runThreads();
  EXPECT_EQ(count("eta_forecast"), 2);
  // 1 + 3 stop rows, one per eta element of the two forecasts.
  EXPECT_EQ(count("eta_forecast_stop"), 4);
  lumo::database::ConnectionPool pool(
      lumo::database::testing::testSource(GetParam(), dir_, schema_), 1);
  auto s = pool.acquire();
  std::string stop;
  double confidence = 0;
  *s << "SELECT c.stop, c.confidence FROM eta_forecast_stop c JOIN eta_forecast p"
        " ON p.id = c.forecastref WHERE p.vehicle = 'bus-2' AND c.seq = 3",
      soci::into(stop), soci::into(confidence);
  EXPECT_EQ(stop, "stop-3-Ö");
  EXPECT_DOUBLE_EQ(confidence, 0.8);
  // The metric counts forecasts, i.e. parent rows, not child rows.
  EXPECT_EQ(h->metric("nRowsWritten"), 2);
}

TEST_P(ForecastDBSinkTest, ParameterTableAndSetUpInOrderWithThePasswordRedacted) {
  const auto given = options();
  const std::string password = given.constants.at("dbPassword");
  auto h = OperatorHarness::of<forecastDBSink>(given);
  auto& op = static_cast<forecastDBSink&>(h->op());
  std::vector<std::string> names;
  for (const auto& e : op.getParameters().entries()) names.push_back(e.name);
  const std::vector<std::string> expected = {"className",
                                             "vmArg",
                                             "vmArg",
                                             "vmArg",
                                             "classLibrary",
                                             "classLibrary",
                                             "classLibrary",
                                             "classLibrary",
                                             "connectionURL",
                                             "userName",
                                             "password",
                                             "daoClassName",
                                             "daoMethodName",
                                             "daoPoolSize",
                                             "daoPoolMaxWaterMark",
                                             "logStatus",
                                             "db_pool_max_size",
                                             "persist"};
  EXPECT_EQ(names, expected);
  const std::string text = op.getParameters().toText();
  // The password appears only as asterisks and is followed directly by the quoted DAO class name.
  EXPECT_NE(text.find("password=********, daoClassName=\"EtaForecastDAO\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("daoPoolSize=500, daoPoolMaxWaterMark=10000, logStatus=true, "
                      "db_pool_max_size=2, persist=true"),
            std::string::npos)
      << text;
  // The real password must not appear in the parameter text, nor in any log line below.
  EXPECT_EQ(text.find(password), std::string::npos);
  const auto& setup = op.getSetup().entries();
  // Setup is the "[kind]" entry, then one entry per parameter, then the input-port logic entry:
  // two more than the parameters.
  ASSERT_EQ(setup.size(), expected.size() + 2);
  EXPECT_EQ(setup.front().name, "[kind]");
  EXPECT_EQ(std::get<std::string>(setup.front().value),
            "com.orvik.qrl.pendar.lumo.util::JDBCPersist");
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(setup[i + 1].name, expected[i]);
  EXPECT_EQ(setup.back().name, "[inputPortLogic].0");
  // With "[kind]" at index 0, this index is the last parameter, persist, stored as a bool and not
  // as text.
  EXPECT_EQ(std::get<bool>(setup[expected.size()].value), true);  // persist, a boolean
  for (const auto& r : h->logRecords()) EXPECT_EQ(r.text.find(password), std::string::npos);
}

// daoPoolSize is the rows of one transaction; persist false stores nothing.
TEST_P(ForecastDBSinkTest, PoolSizeBoundsEachTransactionAndPersistFalseStoresNothing) {
  {
    // A pool size of 2 with five forecasts gives transactions of 2, 2 and 1 rows, so two "wrote 2
    // rows" lines and one "wrote 1 rows".
    auto h = OperatorHarness::of<forecastDBSink>(options({{"dbDaoPoolSize", "2"}}));
    for (int i = 0; i < 5; ++i) h->push(forecast(i, 2));
    h->push(FLQ::Punctuation::FinalMarker);
    h->runThreads();
    EXPECT_EQ(count("eta_forecast"), 5);
    int transactions = 0;
    for (const auto& r : h->logRecords()) {
      if (r.text.find("wrote 2 rows") != std::string::npos) ++transactions;
    }
    EXPECT_EQ(transactions, 2);
    EXPECT_TRUE(h->logged("wrote 1 rows"));
  }
  // Same fixture, so same schema. The count stays at the 5 from the block above, which shows that
  // the three forecasts sent with persist false were not stored.
  auto h = OperatorHarness::of<forecastDBSink>(options({{"dbPersist", "false"}}));
  for (int i = 0; i < 3; ++i) h->push(forecast(i, 2));
  h->push(FLQ::Punctuation::FinalMarker);
  h->runThreads();
  EXPECT_EQ(count("eta_forecast"), 5);
  EXPECT_EQ(h->metric("nRowsNotPersisted"), 3);
}

TEST_P(ForecastDBSinkTest, PoolSettingsBelowOneAndBadTextsFailConstruction) {
  // One bad setting per construction: a zero pool size, a negative watermark, a non-numeric size
  // and a non-boolean persist; each must throw.
  for (const auto& [name, value] :
       std::vector<std::pair<std::string, std::string>>{{"dbDaoPoolSize", "0"},
                                                        {"dbDaoPoolMaxWaterMark", "-1"},
                                                        {"dbDaoPoolSize", "many"},
                                                        {"dbPersist", "maybe"}}) {
    SCOPED_TRACE(name + "=" + value);
    EXPECT_THROW(OperatorHarness::of<forecastDBSink>(options({{name, value}})),
                 FLQ::FLQRuntimeException);
  }
}

// Each instance is named after its backend, so a failure names the database it ran on.
INSTANTIATE_TEST_SUITE_P(Backends, ForecastDBSinkTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace forecastSink
