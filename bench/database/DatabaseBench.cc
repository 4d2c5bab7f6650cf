// Vehicle-activity rows per second into the databases, each sink beside its physical reference,
// in one run on one machine:
//  - SQLite: the persist sink against a raw prepared INSERT through the sqlite3 API, the same rows
//    into the same schema (WAL, synchronous=NORMAL), one transaction per sink batch of 5,000 rows;
//  - PostgreSQL: the persist sink against COPY of the same rows into the same table on the same
//    throwaway server.
// Every repetition writes into a fresh table (a new SQLite file, a new PostgreSQL schema). Operator
// construction, schema creation and connecting lie outside the timing; making the rows' text or
// bound values lies inside, as the sink does it. Sink and reference alternate within a repetition
// so that load from elsewhere on the machine falls on both. Prints, per measure, the median rows/s
// of each, its spread (min-max) and the ratio of the medians. A last measure per backend gives
// the sink's rows/s while the database refuses one row in every 5,000 (a constraint the row
// breaks) against the same rows all taken: the cost of finding the refused rows.
//
// Usage: bench-database [repetitions (default 5)] [sqlite|postgresql (default both)]
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/database/testing/TestRows.h"
#include "platform/hosted/HostedOperator.h"
#include "platform/hosted/db/JDBCPersistClass.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using lumo::database::testing::PostgresServer;
using lumo::database::testing::TempDir;
using lumo::database::testing::TestVehicleActivityRow;
using Clock = std::chrono::steady_clock;

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

long long nanoseconds(const FLQ::timestamp& t) {
  return static_cast<long long>(t.getSeconds()) * 1000000000LL + t.getNanoseconds();
}

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Where the PostgreSQL measures write; empty for SQLite.
struct Target {
  PostgresServer* server = nullptr;
  std::string schema;
};

// The data source of the target's schema on its server.
lumo::database::DataSource postgresSource(const Target& target) {
  lumo::database::ConnectionUrl url{"127.0.0.1", target.server->portText(),
                                    PostgresServer::kDatabase, target.schema};
  lumo::database::DataSourceOptions options;
  options.backend = "postgresql";
  options.user = PostgresServer::kUser;
  options.password = lumo::database::Secret(PostgresServer::kPassword);
  return lumo::database::DataSource::resolve(url, options);
}

// The vehicle every kRefusedEvery-th row carries in the refusal measure, which a constraint
// refuses.
constexpr char kRefusedVehicle[] = "bus-refused";
constexpr std::size_t kRefusedEvery = 5000;

// The persist sink as the main job configures it; returns the seconds from the first row handed
// over to the last one committed or refused. With `refusing`, the database refuses the rows of
// kRefusedVehicle (those must be all it refuses).
double runSink(const std::vector<TestVehicleActivityRow>& rows, const Target& target,
               bool refusing = false) {
  // Using the hosted library keeps it loaded, and with it its operator kinds.
  static volatile std::size_t keep_loaded = FLQ::JNI::kDatabaseVmArgs.size();
  (void)keep_loaded;
  TempDir dir;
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
                                          {"dbBackend", "sqlite"}};
  if (target.server != nullptr) {
    c["dbBackend"] = "postgresql";
    c["dbPort"] = target.server->portText();
    c["dbSchema"] = target.schema;
    c["dbUser"] = PostgresServer::kUser;
    c["dbPassword"] = PostgresServer::kPassword;
  }
  auto h = FLQ::testing::OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::JDBCPersist",
                                                 {.name = "siriSink::siriDBSink",
                                                  .constants = c,
                                                  .inputs = 1,
                                                  .outputs = 0,
                                                  .dataDirectory = dir.path()});
  FLQ::int64 refused = 0;
  if (refusing) {
    for (const auto& r : rows) refused += r.vehicle.toUTF8() == kRefusedVehicle;
    lumo::database::ConnectionPool pool(
        target.server != nullptr ? postgresSource(target)
                                 : lumo::database::testing::testSource("sqlite", dir, ""),
        1);
    auto s = pool.acquire();
    if (target.server != nullptr) {
      *s << "ALTER TABLE vehicle_activity ADD CONSTRAINT refused_vehicle CHECK (vehicle <> '" +
                std::string(kRefusedVehicle) + "')";
    } else {
      *s << "CREATE TRIGGER refused_vehicle BEFORE INSERT ON vehicle_activity WHEN NEW.vehicle = "
            "'" +
                std::string(kRefusedVehicle) + "' BEGIN SELECT RAISE(ABORT, 'refused'); END";
    }
  }
  h->startThreads();
  const auto total = static_cast<FLQ::int64>(rows.size()) - refused;
  const Clock::time_point start = Clock::now();
  for (const auto& r : rows) h->push(r);
  h->push(FLQ::Punctuation::FinalMarker);
  FLQ::int64 written = 0;
  FLQ::int64 last = -1;
  Clock::time_point progress = Clock::now();
  while ((written = h->metric("nRowsWritten")) < total) {
    if (h->metric("nRowsRefused") > refused ||
        h->metric("nRowsDropped") + h->metric("nRowsLost") > 0) {
      throw Failure("the sink refused, dropped or lost rows");
    }
    if (written != last) {
      last = written;
      progress = Clock::now();
    } else if (secondsSince(progress) > 60) {
      throw Failure("the sink wrote nothing for 60 s");
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  while (h->metric("nRowsRefused") < refused) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  const double took = secondsSince(start);
  h->stopThreads();
  return took;
}

// Prepared single-row INSERT through the sqlite3 API into a fresh file of the system's schema.
double runRawSqlite(const std::vector<TestVehicleActivityRow>& rows) {
  TempDir dir;
  const auto source = lumo::database::testing::testSource("sqlite", dir, "");
  { lumo::database::ConnectionPool(source, 1).acquire(); }  // creates the schema
  sqlite3* db = nullptr;
  if (sqlite3_open(source.file().c_str(), &db) != SQLITE_OK) throw Failure("sqlite3_open");
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> owned(db, sqlite3_close);
  auto exec = [&](const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
      throw Failure(std::string(sql) + ": " + sqlite3_errmsg(db));
    }
  };
  exec("PRAGMA journal_mode=WAL");
  exec("PRAGMA synchronous=NORMAL");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db,
                         "INSERT INTO vehicle_activity (recordtime, validtime,"
                         " datedvehiclejourneyref, longitude, latitude, delay, vehicle, atstop)"
                         " VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
                         -1, &st, nullptr) != SQLITE_OK) {
    throw Failure(sqlite3_errmsg(db));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(st, sqlite3_finalize);
  auto text = [&](int i, const std::string& s) {
    sqlite3_bind_text(st, i, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
  };
  const Clock::time_point start = Clock::now();
  for (std::size_t at = 0; at < rows.size(); at += FLQ::JNI::JDBCPersistClass::kBatchRows) {
    const std::size_t end = std::min(rows.size(), at + FLQ::JNI::JDBCPersistClass::kBatchRows);
    exec("BEGIN");
    for (std::size_t i = at; i < end; ++i) {
      const TestVehicleActivityRow& r = rows[i];
      sqlite3_bind_int64(st, 1, nanoseconds(r.recordTime));
      sqlite3_bind_int64(st, 2, nanoseconds(r.validTime));
      text(3, r.datedVehicleJourneyRef.toUTF8());
      sqlite3_bind_double(st, 4, r.longitude);
      sqlite3_bind_double(st, 5, r.latitude);
      text(6, r.delay);
      text(7, r.vehicle.toUTF8());
      text(8, r.atStop);
      if (sqlite3_step(st) != SQLITE_DONE) throw Failure(sqlite3_errmsg(db));
      sqlite3_reset(st);
    }
    exec("COMMIT");
  }
  return secondsSince(start);
}

// COPY of the rows in its text form into a fresh schema's vehicle_activity.
double runCopy(const std::vector<TestVehicleActivityRow>& rows, const Target& target) {
  // Creates the schema and its tables.
  { lumo::database::ConnectionPool(postgresSource(target), 1).acquire(); }
  const std::string conninfo = "host=127.0.0.1 port=" + target.server->portText() +
                               " dbname=lumo user=lumo password=" + PostgresServer::kPassword +
                               " options='-c search_path=" + target.schema + "'";
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(PQconnectdb(conninfo.c_str()), PQfinish);
  if (PQstatus(conn.get()) != CONNECTION_OK) throw Failure(PQerrorMessage(conn.get()));
  auto expect = [&](PGresult* res, ExecStatusType wanted) {
    const bool ok = PQresultStatus(res) == wanted;
    PQclear(res);
    if (!ok) throw Failure(PQerrorMessage(conn.get()));
  };
  const Clock::time_point start = Clock::now();
  std::string data;
  for (const auto& r : rows) {
    char lon[32], lat[32];
    std::snprintf(lon, sizeof lon, "%.17g", r.longitude);
    std::snprintf(lat, sizeof lat, "%.17g", r.latitude);
    data += std::to_string(nanoseconds(r.recordTime)) + '\t' +
            std::to_string(nanoseconds(r.validTime)) + '\t' + r.datedVehicleJourneyRef.toUTF8() +
            '\t' + lon + '\t' + lat + '\t' + r.delay + '\t' + r.vehicle.toUTF8() + '\t' + r.atStop +
            '\n';
  }
  expect(PQexec(conn.get(),
                "COPY vehicle_activity (recordtime, validtime, datedvehiclejourneyref,"
                " longitude, latitude, delay, vehicle, atstop) FROM STDIN"),
         PGRES_COPY_IN);
  if (PQputCopyData(conn.get(), data.data(), static_cast<int>(data.size())) != 1 ||
      PQputCopyEnd(conn.get(), nullptr) != 1) {
    throw Failure(PQerrorMessage(conn.get()));
  }
  expect(PQgetResult(conn.get()), PGRES_COMMAND_OK);
  return secondsSince(start);
}

struct Spread {
  double median, low, high;
};

Spread spreadOf(std::vector<double> rates) {
  std::sort(rates.begin(), rates.end());
  const std::size_t n = rates.size();
  const double median = n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
  return {median, rates.front(), rates.back()};
}

std::string rowsText(std::size_t n) {
  return n % 1000 == 0 ? std::to_string(n / 1000) + "k" : std::to_string(n);
}

// Runs `sink` and `reference` alternately `repetitions` times and prints one line.
void compare(const std::string& what, std::size_t n, int repetitions,
             const std::function<double()>& sink, const std::function<double()>& reference) {
  std::vector<double> sink_rates, reference_rates;
  for (int i = 0; i < repetitions; ++i) {
    sink_rates.push_back(static_cast<double>(n) / sink());
    reference_rates.push_back(static_cast<double>(n) / reference());
  }
  const Spread s = spreadOf(sink_rates);
  const Spread r = spreadOf(reference_rates);
  std::printf(
      "%s: %.2fx at %s rows (sink %.0fk rows/s [%.0fk-%.0fk], reference %.0fk rows/s"
      " [%.0fk-%.0fk], %d runs)\n",
      what.c_str(), s.median / r.median, rowsText(n).c_str(), s.median / 1000, s.low / 1000,
      s.high / 1000, r.median / 1000, r.low / 1000, r.high / 1000, repetitions);
  std::fflush(stdout);
}

int run(int repetitions, const std::string& only) {
  std::string why;
  // Owned here so that the server stops on every way out of this function; PostgresServer's
  // watchdog covers the ways out that skip destructors.
  std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
  if (!server) throw Failure("PostgreSQL: " + why);
  for (std::size_t n : {std::size_t{50000}, std::size_t{500000}}) {
    std::vector<TestVehicleActivityRow> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      rows.push_back(lumo::database::testing::vehicleRow(static_cast<int>(i)));
    }
    if (only != "postgresql") {
      compare(
          "sqlite sink / raw prepared insert", n, repetitions, [&] { return runSink(rows, {}); },
          [&] { return runRawSqlite(rows); });
    }
    if (only == "sqlite") continue;
    int schemas = 0;
    auto fresh = [&] {
      return Target{server.get(), "bench_" + std::to_string(n) + "_" + std::to_string(++schemas)};
    };
    compare(
        "postgresql sink / copy", n, repetitions, [&] { return runSink(rows, fresh()); },
        [&] { return runCopy(rows, fresh()); });
  }
  // Fewer rows: a writer that narrowed row by row took a minute for these.
  constexpr std::size_t kRefusalRows = 20000;
  std::vector<TestVehicleActivityRow> rows;
  for (std::size_t i = 0; i < kRefusalRows; ++i) {
    rows.push_back(lumo::database::testing::vehicleRow(static_cast<int>(i)));
    if (i % kRefusedEvery == kRefusedEvery / 2) rows.back().vehicle = FLQ::ustring(kRefusedVehicle);
  }
  if (only != "postgresql") {
    compare(
        "sqlite sink, 1 row in 5k refused / none", kRefusalRows, repetitions,
        [&] { return runSink(rows, {}, true); }, [&] { return runSink(rows, {}); });
  }
  if (only != "sqlite") {
    int schemas = 0;
    auto fresh = [&] { return Target{server.get(), "bench_refused_" + std::to_string(++schemas)}; };
    compare(
        "postgresql sink, 1 row in 5k refused / none", kRefusalRows, repetitions,
        [&] { return runSink(rows, fresh(), true); }, [&] { return runSink(rows, fresh()); });
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-database [REPETITIONS (default 5)] [sqlite|postgresql]", 2);
  const int repetitions = static_cast<int>(args.count(1, 5));
  const std::string only = args.oneOf(2, {"sqlite", "postgresql"});
  try {
    return run(repetitions, only);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-database failed: %s\n", e.what());
    return 1;
  }
}
