// Vehicle-activity rows per second: through the persist sink into SQLite and PostgreSQL, and
// PostgreSQL's own COPY of the same rows into the same table, in one run on one machine.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/HostedOperator.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumo::database::testing::TestVehicleActivityRow;

constexpr int kRows = 50000;

PostgresServer& server() {
  static std::string why;
  static std::unique_ptr<PostgresServer> pg = PostgresServer::start(&why);
  if (!pg) {
    std::fprintf(stderr, "PostgreSQL: %s\n", why.c_str());
    std::abort();
  }
  return *pg;
}

lumo::database::testing::TempDir& dataDir() {
  static lumo::database::testing::TempDir dir;
  return dir;
}

std::vector<TestVehicleActivityRow>& rows() {
  static std::vector<TestVehicleActivityRow> all = [] {
    std::vector<TestVehicleActivityRow> v;
    for (int i = 0; i < kRows; ++i) v.push_back(lumo::database::testing::vehicleRow(i));
    return v;
  }();
  return all;
}

void runSink(benchmark::State& state, const std::string& backend) {
  // Using the hosted library keeps it loaded, and with it its operator kinds.
  benchmark::DoNotOptimize(FLQ::JNI::kDatabaseVmArgs.size());
  std::map<std::string, std::string> c = {{"dbHost", "127.0.0.1"},
                                          {"dbPort", "0"},
                                          {"dbName", "lumo"},
                                          {"dbSchema", "bench"},
                                          {"dbUser", ""},
                                          {"dbPassword", ""},
                                          {"dbPoolMaxSize", "2"},
                                          {"dbDaoClass", "VehicleActivityDAO"},
                                          {"dbDaoMethod", "insert"},
                                          {"serialize", "false"},
                                          {"dbBackend", backend}};
  if (backend == "postgresql") {
    c["dbPort"] = server().portText();
    c["dbUser"] = PostgresServer::kUser;
    c["dbPassword"] = PostgresServer::kPassword;
  }
  for (auto _ : state) {
    auto h = FLQ::testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                                                   {.name = "siriSink::siriDBSink",
                                                    .constants = c,
                                                    .inputs = 1,
                                                    .outputs = 0,
                                                    .dataDirectory = dataDir().path()});
    h->startThreads();
    for (const auto& r : rows()) h->push(r);
    h->push(FLQ::Punctuation::FinalMarker);
    while (h->metric("nRowsWritten") < kRows)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SiriDBSinkSqlite(benchmark::State& state) { runSink(state, "sqlite"); }
void BM_SiriDBSinkPostgres(benchmark::State& state) { runSink(state, "postgresql"); }

// The same rows in COPY's text form, the same table and columns.
void BM_PostgresCopy(benchmark::State& state) {
  {  // make sure the table exists in the benchmark's schema
    lumo::database::ConnectionPool pool(
        lumo::database::testing::testSource("postgresql", dataDir(), "bench"), 1);
    pool.acquire();
  }
  const std::string conninfo = "host=127.0.0.1 port=" + server().portText() +
                               " dbname=lumo user=lumo password=" + PostgresServer::kPassword +
                               " options='-c search_path=bench'";
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) std::abort();
  for (auto _ : state) {
    // The text form is made inside the timing, as the sink makes its statements.
    std::string data;
    for (const auto& r : rows()) {
      auto ns = [](const FLQ::timestamp& t) {
        return std::to_string(t.getSeconds() * 1000000000LL + t.getNanoseconds());
      };
      char lon[32], lat[32];
      std::snprintf(lon, sizeof lon, "%.17g", r.longitude);
      std::snprintf(lat, sizeof lat, "%.17g", r.latitude);
      data += ns(r.recordTime) + '\t' + ns(r.validTime) + '\t' + r.datedVehicleJourneyRef.toUTF8() +
              '\t' + lon + '\t' + lat + '\t' + r.delay + '\t' + r.vehicle.toUTF8() + '\t' +
              r.atStop + '\n';
    }
    PGresult* res = PQexec(conn,
                           "COPY vehicle_activity (recordtime, validtime, datedvehiclejourneyref,"
                           " longitude, latitude, delay, vehicle, atstop) FROM STDIN");
    if (PQresultStatus(res) != PGRES_COPY_IN) std::abort();
    PQclear(res);
    if (PQputCopyData(conn, data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(conn, nullptr) != 1) {
      std::abort();
    }
    res = PQgetResult(conn);
    if (PQresultStatus(res) != PGRES_COMMAND_OK) std::abort();
    PQclear(res);
  }
  PQfinish(conn);
  state.SetItemsProcessed(state.iterations() * kRows);
}

BENCHMARK(BM_SiriDBSinkSqlite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_SiriDBSinkPostgres)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_PostgresCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
