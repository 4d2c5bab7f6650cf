// A day of 10,000 dated vehicle journeys of 30 calls (300,000 dated_call rows, 100 journey
// patterns) through the daily load, in one run on one machine, per backend:
//  - load: from the DateTrigger handed to PTTExecutor (ProductionTimetableDAO/selectDatedCalls)
//    through RawProductionTimetable and pttAdapter::handler to the last valid journey counted,
//    fused as in shape-builder; rows/s = rows / seconds to the load's window marker;
//  - plain: the same rows read with one SOCI SELECT (same columns, same order, bulk fetch of
//    5,000), nothing else done with them.
// Load and plain alternate within a repetition; prints per backend the median rows/s of each, the
// ratio, and the resident memory of the process at every 1,000th journey of the load (it must stay
// flat: the load holds only the journeys still open). Operator construction and the filling of the
// table lie outside the timing.
//
// Usage: bench-timetable [repetitions (default 3)] [sqlite|postgresql (default both)]
#include <soci/soci.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchArguments.h"
#include "bench/ResidentSet.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/InsertMethod.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"
#include "records/TimetableRecords.h"

namespace {

using namespace com::orvik::qrl::pendar::lumo::main;
using Clock = std::chrono::steady_clock;
namespace db = lumo::database;

constexpr int kJourneys = 10000, kCalls = 30, kPatterns = 100;
constexpr const char* kDate = "2026-12-14";

// Clock of the run, shared with the two bench operators.
std::atomic<long long> g_start_ns{0}, g_end_ns{0};
std::atomic<long> g_journeys{0};
std::vector<long> g_rss;

long long nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Emits one DateTrigger of the day and ends.
class DaySource : public FLQ::Operator {
 public:
  explicit DaySource(FLQ::OperatorContext& c) : Operator(c) { createThreads(1); }
  void process(FLQ::uint32) override {
    DateTrigger day;
    day.date = kDate;
    g_start_ns = nowNs();
    submit(day, 0);
  }
  using Operator::process;
};
FLQ_REGISTER_OPERATOR("bench::DaySource", DaySource);

// Counts valid journeys; notes the time of the load's window marker and the memory on the way.
class JourneyCount : public FLQ::Operator {
 public:
  explicit JourneyCount(FLQ::OperatorContext& c) : Operator(c) {}
  void process(const FLQ::Tuple&, FLQ::uint32) override {
    const long n = ++g_journeys;
    if (n % 1000 == 0) g_rss.push_back(lumobench::rssKiB());
  }
  void process(const FLQ::Punctuation& p, FLQ::uint32) override {
    if (p == FLQ::Punctuation::WindowMarker) g_end_ns = nowNs();
  }
  using Operator::process;
};
FLQ_REGISTER_OPERATOR("bench::JourneyCount", JourneyCount);

struct Target {
  std::string backend;
  db::testing::TempDir dir;
  std::string schema = db::testing::uniqueSchema();
};

std::string description(const Target& t) {
  std::string db = "dbBackend: " + t.backend + ", dbName: lumo, dbSchema: " + t.schema +
                   ", dbPoolMaxSize: \"1\", dbDaoClass: ProductionTimetableDAO,"
                   " dbDaoMethod: selectDatedCalls, serialize: \"true\"";
  if (t.backend == "postgresql") {
    std::string why;
    auto* pg = db::testing::sharedPostgres(&why);
    db += ", dbHost: 127.0.0.1, dbPort: \"" + pg->portText() +
          "\", dbUser: " + db::testing::PostgresServer::kUser +
          ", dbPassword: " + db::testing::PostgresServer::kPassword;
  } else {
    db += ", dbHost: \"\", dbPort: \"\", dbUser: \"\", dbPassword: \"\"";
  }
  return "name: bench\ndataDirectory: " + t.dir.path() +
         "\nprocessingElements:\n  - name: shape-builder\n    libraries: []\n    operators:\n"
         "      - {name: day, kind: \"bench::DaySource\"}\n"
         "      - {name: query, kind: \"com.orvik.qrl.pendar.lumo.util::JDBCExecutor\", outputs: 2,"
         " constants: {" +
         db +
         "}}\n"
         "      - name: assembly\n        kind: "
         "\"pttAdapter::pttDBLoader::RawProductionTimetable\"\n"
         "        constants: {initialCallList: \"[]\", journeyPort: \"0\", resetTable: \"{}\","
         " windowPort: \"0\", initialTable: \"{}\"}\n"
         "      - name: validation\n        kind: \"pttAdapter::handler\"\n        outputs: 3\n"
         "        constants: {validPort: \"0\", stopListMismatchPort: \"1\", callCheckFailPort: "
         "\"1\","
         " summaryLogSource: pttAdapter, summaryMessageKey: BQRZW0053I, noDateText: \"\","
         " noDataCount: \"0\", noDataLogSource: pttAdapter, noDataMessageKey: BQRZW0055E,"
         " reportPort: \"2\", windowPort: \"0\", initialJourneyPatternStopList: \"{}\","
         " initialStopList: \"[]\"}\n"
         "      - {name: count, kind: \"bench::JourneyCount\", outputs: 0}\n"
         "streams:\n  - {from: day, to: query}\n  - {from: query.0, to: assembly}\n"
         "  - {from: query.1, to: validation.1}\n  - {from: assembly, to: validation.0}\n"
         "  - {from: validation.0, to: count}\n";
}

db::DataSource source(const Target& t) {
  return db::testing::testSource(t.backend, t.dir, t.schema);
}

void fill(const Target& t) {
  db::ConnectionPool pool(source(t), 1);
  auto lease = pool.acquire();
  const db::InsertMethod insert(
      "dated_call", {"datedVehicleJourneyRef", "date", "journeyPatternRef", "stopSeq", "stopRef",
                     "aimedArrivalTime", "aimedDepartureTime"});
  std::vector<PTTCallRow> rows(5000);
  std::vector<const FLQ::Tuple*> view;
  soci::transaction tx(*lease);
  for (int j = 0, at = 0; j < kJourneys; ++j) {
    for (int k = 1; k <= kCalls; ++k, ++at) {
      PTTCallRow& r = rows[static_cast<std::size_t>(at % 5000)];
      char ref[16];
      std::snprintf(ref, sizeof ref, "J%05d", j);
      r.datedVehicleJourneyRef = ref;
      r.date = kDate;
      r.journeyPatternRef = "P" + std::to_string(j % kPatterns);
      r.stopSeq = k;
      r.stopRef = "P" + std::to_string(j % kPatterns) + "-S" + std::to_string(k);
      r.aimedArrivalTime = FLQ::timestamp(1797206400 + j * 5 + k * 90, 0);
      r.aimedDepartureTime = FLQ::timestamp(1797206400 + j * 5 + k * 90 + 20, 0);
      if (at % 5000 == 4999) {
        view.clear();
        for (auto& row : rows) view.push_back(&row);
        insert.write(lease.connection(), view);
      }
    }
  }
  tx.commit();
}

double load(const Target& t) {
  g_journeys = 0;
  g_rss.clear();
  FLQ::Application app(FLQ::parseAppDescription(description(t)));
  app.run();
  if (g_journeys != kJourneys) std::fprintf(stderr, "load: %ld journeys\n", g_journeys.load());
  return kJourneys * kCalls / ((g_end_ns - g_start_ns) / 1e9);
}

double plain(const Target& t) {
  db::ConnectionPool pool(source(t), 1);
  auto lease = pool.acquire();
  const std::string date = kDate;
  std::vector<std::string> refs(5000), patterns(5000), stops(5000);
  std::vector<long long> seqs(5000), arrivals(5000), departures(5000);
  const auto start = Clock::now();
  long rows = 0;
  soci::statement st =
      (lease->prepare << "SELECT datedvehiclejourneyref, journeypatternref, stopseq, stopref,"
                         " aimedarrivaltime, aimeddeparturetime FROM dated_call WHERE date = :d"
                         " ORDER BY datedvehiclejourneyref, stopseq",
       soci::into(refs), soci::into(patterns), soci::into(seqs), soci::into(stops),
       soci::into(arrivals), soci::into(departures), soci::use(date));
  st.execute();
  while (st.fetch()) rows += static_cast<long>(refs.size());
  const double s = std::chrono::duration<double>(Clock::now() - start).count();
  if (rows != kJourneys * kCalls) std::fprintf(stderr, "plain: %ld rows\n", rows);
  return rows / s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const lumobench::BenchArguments args(
      argc, argv, "usage: bench-timetable [REPETITIONS (default 3)] [sqlite|postgresql]", 2);
  const int repetitions = static_cast<int>(args.count(1, 3));
  const std::string only = args.oneOf(2, {"sqlite", "postgresql"});
  FLQ::setLogHandler([](const FLQ::LogRecord&) {});
  for (const char* backend : {"sqlite", "postgresql"}) {
    if (!only.empty() && only != backend) continue;
    Target t;
    t.backend = backend;
    fill(t);
    std::vector<double> loads, plains;
    std::vector<long> rss;
    for (int r = 0; r < repetitions; ++r) {
      loads.push_back(load(t));
      rss = g_rss;
      plains.push_back(plain(t));
    }
    std::printf(
        "%-10s load %9.0f rows/s (%.0f-%.0f)  plain SELECT %9.0f rows/s (%.0f-%.0f)"
        "  ratio %.2f\n",
        backend, median(loads), *std::min_element(loads.begin(), loads.end()),
        *std::max_element(loads.begin(), loads.end()), median(plains),
        *std::min_element(plains.begin(), plains.end()),
        *std::max_element(plains.begin(), plains.end()), median(loads) / median(plains));
    std::printf("%-10s resident KiB every 1,000 journeys of the last load:", backend);
    for (long k : rss) std::printf(" %ld", k);
    std::printf("\n");
  }
  return 0;
}
