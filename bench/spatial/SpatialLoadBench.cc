// Rows/s of the seven spatial loads through their sources (hosted JDBCSource, streamed) and the
// four groupers under the host, beside plain SOCI SELECTs of the same rows with typed variables,
// on SQLite and on a throwaway PostgreSQL server. Also the peak growth of the resident set while
// the loads run: the sources stream and the groupers hold only open groups, so it stays small
// where the plain PostgreSQL SELECT holds each whole result in libpq.
//
// The city: generated lines with dense points (SyntheticNetwork::city), about a million rows over
// the seven tables; the shape tables are written by the benchmark as the daily refresh would.
//
// Usage: bench-spatial-load [patterns (default 1000)] [sqlite|postgresql (default both)]
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/BenchArguments.h"
#include "bench/ResidentSet.h"
#include "operators/shape/shape-functions/testing/NetworkGenerator.h"
#include "operators/shape/spatial-loaders/testing/SpatialLoadWiring.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/PostgresServer.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "tools/synthetic-city/network/SpatialTables.h"

namespace {

namespace rec = com::orvik::qrl::pendar::lumo::main;
using lumo::database::testing::PostgresServer;
using Clock = std::chrono::steady_clock;

// Shared by every Count instance. Reset before each application run and read after it, so it holds
// the records of one load.
std::atomic<long long> g_counted{0};

// Counts what reaches it; keeps nothing.
class Count : public FLQ::Operator {
 public:
  // Discards each tuple on any input port and only bumps g_counted.
  explicit Count(FLQ::OperatorContext& c) : Operator(c) {}
  void process(const FLQ::Tuple&, FLQ::uint32) override { ++g_counted; }
  using Operator::process;
};
// The name registered here is the kind that oneLoad gives the counting operator.
FLQ_REGISTER_OPERATOR("bench::Count", Count);

using shapeConstructor::spatialLoader::testing::kSpatialLoads;
using shapeConstructor::spatialLoader::testing::SpatialLoad;

// The same rows as each data-access method of kSpatialLoads (in its order), as a plain query would
// ask for them.
const char* const kPlainSql[std::size(kSpatialLoads)] = {
    "SELECT id, startstopref, endstopref, isdefault, startoffset, endoffset FROM stop_link"
    " ORDER BY id",
    "SELECT s.stoplinkref, COUNT(*) OVER (PARTITION BY s.stoplinkref), s.routelinkseq,"
    " s.routelinkref, r.startpointref, r.endpointref, r.length FROM stop_link_route_link s"
    " JOIN route_link r ON r.routelinkref = s.routelinkref"
    " ORDER BY s.stoplinkref, s.routelinkseq",
    "SELECT journeypatternref, COUNT(*) OVER (PARTITION BY journeypatternref), startstopref,"
    " endstopref, stoplinkref FROM journey_pattern_stop_link"
    " ORDER BY journeypatternref, startstopref, endstopref",
    "SELECT pointref, latitude, longitude FROM spatial_point ORDER BY pointref",
    "SELECT stopref, latitude, longitude FROM bus_stop ORDER BY stopref",
    "SELECT journeypatternref, COUNT(*) OVER (PARTITION BY journeypatternref), id,"
    " journeyshaperef FROM journey_pattern_shape"
    " ORDER BY journeypatternref, createdat DESC, id DESC",
    "SELECT journeyshaperef, COUNT(*) OVER (PARTITION BY journeyshaperef), stoplinkseq,"
    " stoplinkref FROM journey_shape_stop_link ORDER BY journeyshaperef, stoplinkseq",
};

// Where one backend's tables live. port stays empty for SQLite, and directory is the scratch
// folder shared by both backends.
struct Target {
  std::string backend;
  std::string port;  // PostgreSQL
  std::string schema;
  std::string directory;
};

// Connection settings for the plain queries and the table writes. For PostgreSQL the database
// name, user and password are replaced by the test server's fixed ones; SQLite keeps "lumo" and no
// credentials.
lumo::database::DataSource dataSource(const Target& t) {
  lumo::database::ConnectionUrl url{"127.0.0.1", t.port, "lumo", t.schema};
  lumo::database::DataSourceOptions options;
  options.backend = t.backend;
  options.data_directory = t.directory;
  if (t.backend == "postgresql") {
    url.database = PostgresServer::kDatabase;
    options.user = PostgresServer::kUser;
    options.password = lumo::database::Secret(PostgresServer::kPassword);
  }
  return lumo::database::DataSource::resolve(url, options);
}

// A description with a single processing element: the load's source and grouper wired into one
// Count operator at input 0. Database settings are passed as string constants; an empty port
// becomes "0", and the pool is capped at one connection.
FLQ::AppDescription oneLoad(const Target& t, const SpatialLoad& load) {
  FLQ::AppDescription d;
  d.data_directory = t.directory;
  d.log_level = 0;
  FLQ::ProcessingElementDescription pe;
  pe.name = "shape-builder";
  std::map<std::string, std::string> db = {
      {"dbHost", "127.0.0.1"},
      {"dbPort", t.port.empty() ? "0" : t.port},
      {"dbName", t.backend == "postgresql" ? PostgresServer::kDatabase : "lumo"},
      {"dbSchema", t.schema},
      {"dbUser", ""},
      {"dbPassword", ""},
      {"dbPoolMaxSize", "1"},
      {"dbBackend", t.backend}};
  if (t.backend == "postgresql") {
    db["dbUser"] = PostgresServer::kUser;
    db["dbPassword"] = PostgresServer::kPassword;
  }
  pe.operators.push_back({.name = "count", .kind = "bench::Count", .inputs = 1, .outputs = 0});
  shapeConstructor::spatialLoader::testing::addSpatialLoad(d, pe, load, std::move(db), "count", 0);
  d.processing_elements.push_back(pe);
  return d;
}

// Rows the plain query returns, read into typed variables (texts as std::string).
long long plainSelect(soci::session& s, const std::string& method, const char* sql) {
  long long n = 0;
  // The variables are shared by all branches. Each branch binds as many columns, and of the types,
  // that its query in kPlainSql returns. For example, pointPosition binds a, x and y to pointref,
  // latitude and longitude.
  long long a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;
  double x = 0, y = 0;
  std::string t1, t2, t3;
  soci::statement st(s);
  if (method == "stopLink") {
    st = (s.prepare << sql, soci::into(a), soci::into(t1), soci::into(t2), soci::into(t3),
          soci::into(x), soci::into(y));
  } else if (method == "stopLinkRouteLink") {
    st = (s.prepare << sql, soci::into(a), soci::into(b), soci::into(c), soci::into(d),
          soci::into(e), soci::into(f), soci::into(x));
  } else if (method == "journeyPatternAssignedStopLinkDetail") {
    st = (s.prepare << sql, soci::into(t1), soci::into(a), soci::into(t2), soci::into(t3),
          soci::into(b));
  } else if (method == "pointPosition") {
    st = (s.prepare << sql, soci::into(a), soci::into(x), soci::into(y));
  } else if (method == "busStopPosition") {
    st = (s.prepare << sql, soci::into(t1), soci::into(x), soci::into(y));
  } else if (method == "journeyPatternShape") {
    st = (s.prepare << sql, soci::into(t1), soci::into(a), soci::into(b), soci::into(c));
  } else {
    // Any method not named above lands here with four bindings, matching the four columns of the
    // last query in kPlainSql.
    st = (s.prepare << sql, soci::into(a), soci::into(b), soci::into(c), soci::into(d));
  }
  // execute() with no argument exchanges no data, so rows arrive one at a time through fetch() and
  // n counts them.
  st.execute();
  while (st.fetch()) ++n;
  return n;
}

// Totals over the seven loads: rows and seconds are summed, and peak_kib keeps the largest single
// growth.
struct Figures {
  long long rows = 0;
  double seconds = 0;
  long peak_kib = 0;
};

void report(const char* what, const std::string& backend, const Figures& f) {
  std::printf("%-10s %-22s %9lld rows %8.3f s %11.0f rows/s  peak RSS growth %7ld KiB\n",
              backend.c_str(), what, f.rows, f.seconds, f.rows / f.seconds, f.peak_kib);
}

int runBackend(const Target& target, const rec::testing::SyntheticNetwork& network) {
  {
    // Scoped so that this pool and its connection close before any measurement begins.
    lumo::database::ConnectionPool pool(dataSource(target), 1);
    auto s = pool.acquire();
    const Clock::time_point start = Clock::now();
    std::size_t rows = lumo::tools::writeSpatialTables(s.connection(), network);
    rows += lumo::tools::writeJourneyShapes(s.connection(), network, 1797228000);
    *s << "ANALYZE";
    std::printf("%-10s written %zu rows in %.1f s\n", target.backend.c_str(), rows,
                std::chrono::duration<double>(Clock::now() - start).count());
  }
  Figures streamed, plain;
  for (std::size_t i = 0; i < std::size(kSpatialLoads); ++i) {
    const SpatialLoad& load = kSpatialLoads[i];
    double plain_seconds = 0;
    // Plain first, so both read from a warm cache; each best of two.
    for (int round = 0; round < 2; ++round) {
      // The pool is built and the connection acquired before the clock starts, so connecting is
      // not timed.
      lumo::database::ConnectionPool pool(dataSource(target), 1);
      auto s = pool.acquire();
      // Created just before the query, so peak growth is measured against the resident set at that
      // moment.
      lumobench::RssWatch watch;
      const Clock::time_point start = Clock::now();
      const long long n = plainSelect(*s, load.method, kPlainSql[i]);
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const long kib = watch.peakGrowthKiB();
      if (round == 1) {
        plain_seconds = seconds;
        plain.rows += n;
        plain.seconds += seconds;
        plain.peak_kib = std::max(plain.peak_kib, kib);
      }
    }
    for (int round = 0; round < 2; ++round) {
      // The application is built outside the timed span. g_counted is reset for each round.
      FLQ::Application app(oneLoad(target, load));
      g_counted = 0;
      lumobench::RssWatch watch;
      const Clock::time_point start = Clock::now();
      if (!app.run()) {
        std::fprintf(stderr, "load %s failed\n", load.method);
        // The first failing load ends this backend's run with 1 and skips its remaining loads and
        // reports.
        return 1;
      }
      const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
      const long kib = watch.peakGrowthKiB();
      if (round == 1) {
        long long rows = 0;
        lumo::database::ConnectionPool pool(dataSource(target), 1);
        *pool.acquire() << "SELECT COUNT(*) FROM (" + std::string(kPlainSql[i]) + ") q",
            soci::into(rows);
        streamed.rows += rows;  // rows read, not the groups counted at the end
        streamed.seconds += seconds;
        streamed.peak_kib = std::max(streamed.peak_kib, kib);
        std::printf("%-10s   %-38s %8lld rows -> %7lld records %7.3f s (plain %.3f s)\n",
                    target.backend.c_str(), load.method, rows, g_counted.load(), seconds,
                    plain_seconds);
      }
    }
  }
  report("source+grouper", target.backend, streamed);
  report("plain SOCI SELECT", target.backend, plain);
  // The streamed rate over the plain rate. For example, 200,000 rows/s streamed against 100,000
  // rows/s plain prints 2.00.
  std::printf("%-10s ratio streamed/plain: %.2f\n", target.backend.c_str(),
              (streamed.rows / streamed.seconds) / (plain.rows / plain.seconds));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-spatial-load [PATTERNS (default 1000)] [sqlite|postgresql]", 2);
  // The first argument is the pattern count, 1000 when absent.
  const int patterns = static_cast<int>(args.count(1, 1000));
  // Empty when no backend is named, which runs both below.
  const std::string only = args.oneOf(2, {"sqlite", "postgresql"});
  // Only error records reach stderr; everything else logged by the runtime is dropped.
  FLQ::setLogHandler([](const FLQ::LogRecord& r) {
    if (r.level == FLQ::L_ERROR) std::fprintf(stderr, "%s\n", r.text.c_str());
  });
  try {
    rec::testing::NetworkOptions options;
    options.stops_per_pattern = 40;
    options.vertices_per_pattern = 400;
    options.placement = rec::testing::StopPlacement::kOnVertex;
    const Clock::time_point start = Clock::now();
    const auto network = rec::testing::SyntheticNetwork::city(patterns, options);
    std::printf("city of %d patterns generated in %.1f s\n", patterns,
                std::chrono::duration<double>(Clock::now() - start).count());
    char tmpl[] = "/tmp/lumo-bench-spatial-XXXXXX";
    // mkdtemp replaces the XXXXXX in tmpl and returns the new folder. Both backends use it as
    // their data directory.
    const std::string dir = ::mkdtemp(tmpl);
    int rc = 0;
    if (only.empty() || only == "sqlite") {
      // OR-ing keeps rc non-zero if either backend fails.
      rc |= runBackend({"sqlite", "", "lumo", dir}, network);
    }
    if (only.empty() || only == "postgresql") {
      std::string why;
      std::unique_ptr<PostgresServer> server = PostgresServer::start(&why);
      if (!server) {
        std::fprintf(stderr, "PostgreSQL not started: %s\n", why.c_str());
        return 1;
      }
      // PostgreSQL uses schema "bench", while SQLite keeps "lumo".
      rc |= runBackend({"postgresql", server->portText(), "bench", dir}, network);
    }
    std::filesystem::remove_all(dir);
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench-spatial-load failed: %s\n", e.what());
    return 1;
  }
}
