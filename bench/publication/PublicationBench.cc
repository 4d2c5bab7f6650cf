// Rows per second of the forecast database sink (forecastSink::forecastDBSink: forecasts of 20
// stops, each one eta_forecast row and 20 eta_forecast_stop rows) beside the projected-row sink
// (siriSink::projectedSiriDBSink: one projected_activity row per record), in one run on one
// machine, on SQLite and on a throwaway PostgreSQL server. Both sinks as the main job sets them
// up (transactions of 5,000 records). Every measure writes into a fresh database (SQLite file,
// PostgreSQL schema); construction and schema creation lie outside the timing, which runs from
// the first record handed over to the last one committed. The two sinks alternate within a
// repetition. Prints per backend the median of each (forecasts/s, their parent and child rows/s,
// projected rows/s) and the ratio of rows/s: forecast rows (parent and child) to projected rows.
//
// Usage: bench-publication [repetitions (default 3)] [sqlite|postgresql (default both)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "operators/eta/forecast-db-sink/ForecastDBSink.h"
#include "operators/eta/records/EtaRecords.h"
#include "operators/vehicle/projected-siri-db-sink/ProjectedSiriDBSink.h"
#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::EtaForecast;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using lumo::database::testing::PostgresServer;
using lumo::database::testing::TempDir;
using Clock = std::chrono::steady_clock;

constexpr int kStops = 20;
constexpr int kForecasts = 10000;
constexpr int kProjectedRows = 50000;

EtaForecast forecast(int i) {
  EtaForecast f;
  f.datedVehicleJourneyRef = FLQ::ustring("DVJ-" + std::to_string(i % 400) + "-2026-12-14");
  f.dataFrameRef = "2026-12-14";
  f.vehicle = FLQ::ustring("bus-" + std::to_string(i % 400));
  f.offset = 1234.5 + i;
  f.time = FLQ::timestamp(1765700000 + i, 0);
  f.forecastTime = FLQ::timestamp(1765700001 + i, 0);
  for (int s = 1; s <= kStops; ++s) {
    StopEta e;
    e.stop = FLQ::ustring("stop-" + std::to_string(1000 + s));
    e.seq = s;
    e.arrive = FLQ::timestamp(1765700000 + i + 90 * s, 0);
    e.depart = e.arrive;
    e.confidence = 0.5 + s / 100.0;
    f.eta.push_back(e);
  }
  return f;
}

siriHandler::ProjectedActivityRow projected(int i) {
  siriHandler::ProjectedActivityRow r;
  r.datedVehicleJourneyRef = FLQ::ustring("DVJ-" + std::to_string(i % 400) + "-2026-12-14");
  r.dataFrameRef = "2026-12-14";
  r.vehicle = FLQ::ustring("bus-" + std::to_string(i % 400));
  r.recordTime = FLQ::timestamp(1765700000 + i, 0);
  r.rawLongitude = 18.0 + i * 1e-6;
  r.rawLatitude = 59.3;
  r.projectedLongitude = 18.0 + i * 1e-6;
  r.projectedLatitude = 59.3;
  r.projectedOffset = 1234.5 + i;
  r.distance = 3.25;
  r.atStop = "false";
  r.speed = 8.5;
  r.onRoute = "true";
  r.delay = "PT1M";
  r.validFlag = "valid";
  r.timeOffset = "2026-12-14T10:00:00+01:00";
  r.nearestStopID = "stop-1001";
  return r;
}

std::map<std::string, std::string> databaseSettings(const std::string& backend, PostgresServer* pg,
                                                    int run) {
  std::map<std::string, std::string> c = {
      {"dbHost", "127.0.0.1"},  {"dbPort", "0"},        {"dbName", "lumo"},
      {"dbSchema", "bench"},    {"dbUser", ""},         {"dbPassword", ""},
      {"dbLogStatus", "false"}, {"dbPoolMaxSize", "2"}, {"dbBackend", backend}};
  if (backend == "postgresql") {
    c["dbPort"] = pg->portText();
    c["dbSchema"] = "pub" + std::to_string(::getpid()) + "_" + std::to_string(run);
    c["dbUser"] = PostgresServer::kUser;
    c["dbPassword"] = PostgresServer::kPassword;
  }
  return c;
}

// Seconds from the first record handed over to the last one written.
template <class Record>
double drive(FLQ::testing::OperatorHarness& h, const std::vector<Record>& records) {
  h.startThreads();
  const auto total = static_cast<FLQ::int64>(records.size());
  const Clock::time_point start = Clock::now();
  for (const auto& r : records) h.push(r);
  h.push(FLQ::Punctuation::FinalMarker);
  while (h.metric("nRowsWritten") < total) {
    if (h.metric("nRowsRefused") + h.metric("nRowsDropped") + h.metric("nRowsLost") > 0) {
      throw std::runtime_error("the sink refused, dropped or lost records");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  h.stopThreads();
  return took;
}

double runForecastSink(const std::vector<EtaForecast>& records, const std::string& backend,
                       PostgresServer* pg, int run) {
  TempDir dir;
  auto c = databaseSettings(backend, pg, run);
  c.insert({{"dbDaoClass", "EtaForecastDAO"},
            {"dbDaoMethod", "insert"},
            {"dbDaoPoolSize", "5000"},
            {"dbDaoPoolMaxWaterMark", "100000"},
            {"dbPersist", "true"}});
  auto h = FLQ::testing::OperatorHarness::of<forecastSink::forecastDBSink>(
      {.name = "forecastSink::forecastDBSink",
       .constants = c,
       .inputs = 1,
       .outputs = 0,
       .dataDirectory = dir.path()});
  return drive(*h, records);
}

double runProjectedSink(const std::vector<siriHandler::ProjectedActivityRow>& records,
                        const std::string& backend, PostgresServer* pg, int run) {
  TempDir dir;
  auto c = databaseSettings(backend, pg, run);
  c.insert({{"dbDaoClass", "ProjectedActivityDAO"}, {"dbDaoMethod", "insert"}});
  auto h = FLQ::testing::OperatorHarness::of<siriSink::projectedSiriDBSink>(
      {.name = "siriSink::projectedSiriDBSink",
       .constants = c,
       .inputs = 1,
       .outputs = 0,
       .dataDirectory = dir.path()});
  return drive(*h, records);
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-publication [REPETITIONS (default 3)] [sqlite|postgresql]", 2);
  const int repetitions = static_cast<int>(args.count(1, 3));
  std::vector<std::string> backends = {"sqlite", "postgresql"};
  if (const std::string only = args.oneOf(2, {"sqlite", "postgresql"}); !only.empty()) {
    backends = {only};
  }
  std::vector<EtaForecast> forecasts;
  for (int i = 0; i < kForecasts; ++i) forecasts.push_back(forecast(i));
  std::vector<siriHandler::ProjectedActivityRow> rows;
  for (int i = 0; i < kProjectedRows; ++i) rows.push_back(projected(i));
  std::unique_ptr<PostgresServer> pg;
  int run = 0;
  for (const std::string& backend : backends) {
    if (backend == "postgresql") {
      std::string why;
      pg = PostgresServer::start(&why);
      if (!pg) {
        std::printf("postgresql: not measured: %s\n", why.c_str());
        continue;
      }
    }
    std::vector<double> forecast_rates, projected_rates;
    for (int r = 0; r < repetitions; ++r) {
      forecast_rates.push_back(kForecasts / runForecastSink(forecasts, backend, pg.get(), ++run));
      projected_rates.push_back(kProjectedRows / runProjectedSink(rows, backend, pg.get(), ++run));
    }
    const double f = median(forecast_rates);
    const double p = median(projected_rates);
    const double f_rows = f * (1 + kStops);
    std::printf(
        "%s: forecast-db-sink %.0f forecasts/s = %.0f rows/s (parent and %d child rows each); "
        "projectedSiriDBSink %.0f rows/s; ratio of rows/s %.2f (forecasts/s to rows/s %.3f); "
        "median of %d\n",
        backend.c_str(), f, f_rows, kStops, p, f_rows / p, f / p, repetitions);
  }
  return 0;
}
