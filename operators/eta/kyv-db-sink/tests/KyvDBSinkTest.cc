// KyvDBSink storing on both backends: one message per stored record, none before the commit, the
// same text in kyv_routing_message, batches closed by count and by time, full batches held written
// together within their bound, a record refused among them found by halves, and one final marker
// after the last message.
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <chrono>
#include <thread>

#include "operators/eta/kyv-db-sink/KyvDBSink.h"
#include "operators/eta/kyv-db-sink/KyvDBSinkOperator.h"
#include "operators/eta/records/DenormalizedForecast.h"
#include "operators/eta/records/RoutingMessage.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::RoutingMessage;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using FLQ::testing::OperatorHarness;
using lumo::database::testing::PostgresServer;
using namespace std::chrono_literals;

DenormalizedForecast record(int n) {
  DenormalizedForecast d;
  d.datedVehicleJourneyRef = FLQ::ustring("J" + std::to_string(n));
  d.dataFrameRef = "2026-12-14";
  d.vehicle = FLQ::ustring("bus-" + std::to_string(n));
  d.time = FLQ::timestamp(1765704600 + n, 0);
  d.recordTime = d.time;
  d.forecastTime = FLQ::timestamp(1765704602 + n, 0);
  d.timeOffset = "2026-12-14T10:30:00+01:00";
  for (int s = 1; s <= 3; ++s) {
    StopEta e;
    e.stop = FLQ::ustring("S" + std::to_string(s));
    e.seq = s;
    e.arrive = FLQ::timestamp(1765704660 + 60 * s, 0);
    e.depart = e.arrive;
    e.confidence = 0.9;
    d.eta.push_back(e);
  }
  return d;
}

class KyvDBSinkTest : public ::testing::TestWithParam<std::string> {
 protected:
  KyvDBSinkTest() : pool_(lumo::database::testing::testSource(GetParam(), dir_, schema_), 1) {
    auto s = pool_.acquire();
    if (GetParam() == "postgresql") *s << "DROP TRIGGER IF EXISTS refuse ON kyv_routing_message";
    *s << "DELETE FROM kyv_routing_message";
    *s << "DELETE FROM kyv_forecast_stop";
    *s << "DELETE FROM kyv_forecast";
  }
  std::unique_ptr<OperatorHarness> sink(const std::string& a, const std::string& b) {
    std::map<std::string, std::string> c = {
        {"dbHost", "127.0.0.1"}, {"dbPort", "5432"},           {"dbName", "lumo"},
        {"dbSchema", schema_},   {"dbUser", "lumo"},           {"dbPassword", ""},
        {"dbPoolMaxSize", "2"},  {"kyvDbTraceLevel", "debug"}, {"kyvWindowValueA", a},
        {"kyvWindowValueB", b},  {"dbBackend", GetParam()},    {"dbBusyTimeoutSeconds", "0.05"}};
    if (GetParam() == "postgresql") {
      std::string why;
      PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
      c["dbPort"] = pg ? pg->portText() : "1";
      c["dbName"] = PostgresServer::kDatabase;
      c["dbUser"] = PostgresServer::kUser;
      c["dbPassword"] = PostgresServer::kPassword;
    }
    return OperatorHarness::of<KyvDBSink>({.name = "KyvDBSink",
                                           .constants = c,
                                           .inputs = 1,
                                           .outputs = 1,
                                           .dataDirectory = dir_.path()});
  }
  int count(const std::string& table) {
    auto s = pool_.acquire();
    int n = 0;
    *s << "SELECT COUNT(*) FROM " + table, soci::into(n);
    return n;
  }
  // Starts `h` and gives it records 0 to n-1 while another session keeps its writes waiting for
  // `held`; `before_release` runs at the end of that time.
  void pushWhileHeld(
      OperatorHarness& h, int n, std::chrono::milliseconds held,
      const std::function<void()>& before_release = [] {}) {
    auto blocker = pool_.acquire();
    if (GetParam() == "sqlite") {
      *blocker << "BEGIN IMMEDIATE";
    } else {
      *blocker << "BEGIN";
      *blocker << "LOCK TABLE kyv_routing_message IN ACCESS EXCLUSIVE MODE";
    }
    h.startThreads();
    for (int i = 0; i < n; ++i) h.push(record(i));
    std::this_thread::sleep_for(held);
    before_release();
    *blocker << "COMMIT";
  }
  static bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    for (auto end = std::chrono::steady_clock::now() + limit; !done();) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }
  lumo::database::testing::TempDir dir_;
  // On PostgreSQL each test's own schema, as the description's dbSchema names it.
  const std::string schema_ = lumo::database::testing::uniqueSchema();
  lumo::database::ConnectionPool pool_;
};

TEST_P(KyvDBSinkTest, OneMessagePerStoredRecordThenOneFinalMarker) {
  auto h = sink("2", "3600");
  h->startThreads();
  for (int i = 0; i < 5; ++i) h->push(record(i));
  h->push(FLQ::Punctuation::WindowMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  h->push(FLQ::Punctuation::FinalMarker);
  // Five messages, then one final marker: the marker waited for the last batch (the fifth record
  // alone, closed by the final marker).
  const auto events = h->events(0);
  ASSERT_EQ(events.size(), 6u) << h->describe(0);
  EXPECT_EQ(events.back().punct, FLQ::Punctuation::FinalMarker) << h->describe(0);
  const auto messages = h->tuples<RoutingMessage>(0);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(h->punctuations(0), std::vector<FLQ::Punctuation>{FLQ::Punctuation::FinalMarker});
  h->stopThreads();
  EXPECT_EQ(count("kyv_forecast"), 5);
  EXPECT_EQ(count("kyv_forecast_stop"), 15);
  auto s = pool_.acquire();
  for (const RoutingMessage& m : messages) {
    int stored = 0;
    std::string text = m.routingMessage.toUTF8();
    *s << "SELECT COUNT(*) FROM kyv_routing_message r JOIN kyv_forecast f ON f.id = r.forecastref"
          " WHERE r.routingmessage = :t AND :t2 LIKE '%vehicle=\"' || f.vehicle || '\"%'",
        soci::use(text), soci::use(text), soci::into(stored);
    EXPECT_EQ(stored, 1) << text;
  }
  // Each stored message is its own record's (the sink builds the text before the batch).
  int foreign = -1;
  *s << "SELECT COUNT(*) FROM kyv_routing_message r JOIN kyv_forecast f ON f.id = r.forecastref"
        " WHERE r.routingmessage NOT LIKE '%vehicle=\"' || f.vehicle || '\"%'",
      soci::into(foreign);
  EXPECT_EQ(foreign, 0);
  // Whole batches of two (together when the writer was behind), the fifth alone.
  EXPECT_TRUE(h->logged("wrote 2 records") || h->logged("wrote 4 records"));
  EXPECT_TRUE(h->logged("wrote 1 records"));
  EXPECT_FALSE(h->logged("wrote 3 records") || h->logged("wrote 5 records"));
}

// On PostgreSQL every table the sink touches lies in the configured schema, none in public.
TEST_P(KyvDBSinkTest, EveryTableInTheConfiguredSchema) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "SQLite has no schemas";
  auto h = sink("1", "3600");
  h->startThreads();
  h->push(record(1));
  h->push(FLQ::Punctuation::FinalMarker);
  ASSERT_EQ(h->tuples<RoutingMessage>(0).size(), 1u);
  h->stopThreads();
  EXPECT_EQ(count("kyv_routing_message"), 1);
  int in_public = -1;
  *pool_.acquire() << "SELECT COUNT(*) FROM pg_tables WHERE schemaname = 'public'",
      soci::into(in_public);
  EXPECT_EQ(in_public, 0);
}

// A batch closes at A records at once, and the rest B seconds after its first record.
TEST_P(KyvDBSinkTest, BatchClosesAtACountOrAfterBSeconds) {
  auto h = sink("2", "1");
  h->startThreads();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) h->push(record(i));
  ASSERT_TRUE(waitFor([&] { return h->tuples<RoutingMessage>(0).size() >= 2; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  EXPECT_EQ(h->tuples<RoutingMessage>(0).size(), 2u);
  ASSERT_TRUE(waitFor([&] { return h->tuples<RoutingMessage>(0).size() == 3; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 950ms);
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
}

// While another connection holds the write lock nothing commits, and no message goes out.
TEST_P(KyvDBSinkTest, NoMessageBeforeTheCommit) {
  auto h = sink("3", "3600");
  pushWhileHeld(*h, 3, 700ms, [&] { EXPECT_TRUE(h->tuples<RoutingMessage>(0).empty()); });
  ASSERT_TRUE(waitFor([&] { return h->tuples<RoutingMessage>(0).size() == 3; }));
  EXPECT_EQ(count("kyv_routing_message"), 3);
  EXPECT_EQ(count("kyv_forecast"), 3);
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
}

// A sink that fell behind writes the full batches it holds in one transaction; the batch still
// filling waits for its own close (here the final marker).
TEST_P(KyvDBSinkTest, FullBatchesHeldAreWrittenTogether) {
  auto h = sink("3", "3600");
  pushWhileHeld(*h, 10, 300ms);
  ASSERT_TRUE(waitFor([&] { return h->tuples<RoutingMessage>(0).size() == 9; }));
  EXPECT_TRUE(h->logged("wrote 9 records"));
  EXPECT_FALSE(h->logged("wrote 3 records"));
  h->push(FLQ::Punctuation::FinalMarker);
  EXPECT_EQ(h->tuples<RoutingMessage>(0).size(), 10u);
  EXPECT_TRUE(h->logged("wrote 1 records"));
  EXPECT_EQ(count("kyv_forecast"), 10);
  h->stopThreads();
}

// However many full batches are held (here after a long outage), one transaction takes only as
// many as fit in kGroupRecords.
TEST_P(KyvDBSinkTest, BatchesWrittenTogetherStayWithinTheGroupBound) {
  static_assert(KyvDBSinkOperator::kGroupRecords == 5000);
  auto h = sink("2000", "3600");
  pushWhileHeld(*h, 12000, 0ms,
                [&] { ASSERT_TRUE(waitFor([&] { return h->metric("nRowsBuffered") == 12000; })); });
  ASSERT_TRUE(waitFor([&] { return h->tuples<RoutingMessage>(0).size() == 12000; }));
  EXPECT_TRUE(h->logged("wrote 4000 records"));
  EXPECT_FALSE(h->logged("wrote 6000 records") || h->logged("wrote 12000 records"));
  h->push(FLQ::Punctuation::FinalMarker);
  h->stopThreads();
}

// A transaction that fails at its last statement stores nothing and sends nothing: the records
// are refused one by one, each without a message.
TEST_P(KyvDBSinkTest, ABatchThatDoesNotCommitSendsNothing) {
  {
    auto s = pool_.acquire();
    if (GetParam() == "sqlite") {
      *s << "CREATE TRIGGER refuse BEFORE INSERT ON kyv_routing_message"
            " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
    } else {
      *s << "CREATE OR REPLACE FUNCTION refuse() RETURNS trigger AS"
            " $$ BEGIN RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql";
      *s << "CREATE TRIGGER refuse BEFORE INSERT ON kyv_routing_message"
            " FOR EACH ROW EXECUTE FUNCTION refuse()";
    }
  }
  auto h = sink("3", "3600");
  h->startThreads();
  for (int i = 0; i < 3; ++i) h->push(record(i));
  h->push(FLQ::Punctuation::FinalMarker);
  EXPECT_TRUE(h->tuples<RoutingMessage>(0).empty());
  EXPECT_EQ(h->metric("nRowsRefused"), 3);
  EXPECT_EQ(count("kyv_forecast"), 0);
  h->stopThreads();
}

// One record the database refuses in a full group of 5,000 is found by halves: about log2 of the
// group in transactions, not one per record; every other record stored and its message sent once,
// in id order, after its commit; the refused one counted once and without a message.
TEST_P(KyvDBSinkTest, ARecordRefusedInAFullGroupIsFoundByHalves) {
  constexpr int kRecords = KyvDBSinkOperator::kGroupRecords;
  constexpr int kRefused = 3217;
  // ceil(log2(5000)) halvings, each of one or two transactions, and the first try of the group.
  constexpr int kHalvings = 13;
  {
    auto s = pool_.acquire();
    if (GetParam() == "sqlite") {
      *s << "CREATE TRIGGER refuse_one BEFORE INSERT ON kyv_forecast"
            " WHEN NEW.vehicle = 'bus-3217' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END";
    } else {
      // Every try at the table counts, rolled back or not: a sequence is not transactional.
      *s << "CREATE SEQUENCE tries";
      *s << "CREATE OR REPLACE FUNCTION count_try() RETURNS trigger AS"
            " $$ BEGIN PERFORM nextval('tries'); RETURN NULL; END $$ LANGUAGE plpgsql";
      *s << "CREATE TRIGGER count_try BEFORE INSERT ON kyv_forecast"
            " FOR EACH STATEMENT EXECUTE FUNCTION count_try()";
      *s << "CREATE OR REPLACE FUNCTION refuse_one() RETURNS trigger AS"
            " $$ BEGIN IF NEW.vehicle = 'bus-3217' THEN RAISE EXCEPTION 'refused by the test';"
            " END IF; RETURN NEW; END $$ LANGUAGE plpgsql";
      *s << "CREATE TRIGGER refuse_one BEFORE INSERT ON kyv_forecast"
            " FOR EACH ROW EXECUTE FUNCTION refuse_one()";
    }
  }
  auto h = sink("1000", "3600");
  // Held until the five full batches wait, so that one transaction takes them together.
  pushWhileHeld(*h, kRecords, 0ms, [&] {
    ASSERT_TRUE(waitFor([&] { return h->metric("nRowsBuffered") == kRecords; }));
  });
  ASSERT_TRUE(waitFor([&] { return h->metric("nRowsBuffered") == 0; }, 120s))
      << h->metric("nRowsBuffered") << " still held";
  h->push(FLQ::Punctuation::FinalMarker);
  const auto messages = h->tuples<RoutingMessage>(0);
  h->stopThreads();
  EXPECT_EQ(h->metric("nRowsRefused"), 1);
  EXPECT_EQ(h->metric("nRowsWritten"), kRecords - 1);
  EXPECT_EQ(count("kyv_forecast"), kRecords - 1);
  int refusals_logged = 0;
  int commits = 0;
  for (const FLQ::LogRecord& r : h->logRecords()) {
    if (r.text.find("row refused") != std::string::npos) {
      ++refusals_logged;
      EXPECT_NE(r.text.find("bus-3217"), std::string::npos) << r.text;
    }
    commits += r.text.find(": wrote ") != std::string::npos;
  }
  EXPECT_EQ(refusals_logged, 1);
  EXPECT_LE(commits, kHalvings) << "transactions committed";
  if (GetParam() == "postgresql") {
    long long tries = 0;
    *pool_.acquire() << "SELECT last_value FROM tries", soci::into(tries);
    EXPECT_LE(tries, 2 * kHalvings + 1) << "transactions tried";
  }
  // Sent once each, in the order of their rows' ids, which is the order the records came in.
  ASSERT_EQ(messages.size(), static_cast<std::size_t>(kRecords - 1));
  std::vector<std::string> stored;
  {
    auto s = pool_.acquire();
    soci::rowset<std::string> rows =
        (s->prepare << "SELECT routingmessage FROM kyv_routing_message ORDER BY forecastref");
    for (const std::string& text : rows) stored.push_back(text);
  }
  ASSERT_EQ(stored.size(), messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const int n = static_cast<int>(i) < kRefused ? static_cast<int>(i) : static_cast<int>(i) + 1;
    const std::string text = messages[i].routingMessage.toUTF8();
    ASSERT_EQ(text, stored[i]) << "message " << i;
    ASSERT_NE(text.find("vehicle=\"bus-" + std::to_string(n) + "\""), std::string::npos) << text;
  }
}

// A refused login stops start-up naming the operator, and no text shows the password.
TEST_P(KyvDBSinkTest, RefusedLoginFailsConstructionWithoutThePassword) {
  if (GetParam() != "postgresql") GTEST_SKIP() << "SQLite has no login";
  std::string why;
  PostgresServer* pg = lumo::database::testing::sharedPostgres(&why);
  ASSERT_NE(pg, nullptr) << why;
  const std::string password = "wrong-Pa55-word";
  try {
    auto h = OperatorHarness::of<KyvDBSink>({.name = "KyvDBSink",
                                             .constants = {{"kyvDbHost", "127.0.0.1"},
                                                           {"kyvDbPort", pg->portText()},
                                                           {"kyvDbName", "lumo"},
                                                           {"kyvDbUser", PostgresServer::kUser},
                                                           {"kyvDbPassword", password},
                                                           {"kyvDbPoolMaxSize", "1"},
                                                           {"kyvDbTraceLevel", "debug"},
                                                           {"kyvWindowValueA", "10"},
                                                           {"kyvWindowValueB", "1"},
                                                           {"dbBackend", "postgresql"}},
                                             .inputs = 1,
                                             .outputs = 1,
                                             .dataDirectory = dir_.path()});
    ADD_FAILURE() << "constructed";
  } catch (const FLQ::FLQRuntimeException& e) {
    const std::string what = e.what();
    EXPECT_NE(what.find("KyvDBSink"), std::string::npos) << what;
    EXPECT_NE(what.find("password authentication failed"), std::string::npos) << what;
    EXPECT_EQ(what.find(password), std::string::npos) << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, KyvDBSinkTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

}  // namespace
