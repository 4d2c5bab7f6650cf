// The whole system through faults while the feed plays: the database server restarted, the broker
// restarted, lumo stopped with SIGTERM and started again. Afterwards the counts reconcile: every
// position the conversion accepted has its vehicle-activity row, every stored forecast its
// operations-center row, and every routing message stored reached the broker. A row or a message
// may arrive twice, never not at all, and no drop, loss or refusal is counted.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <iostream>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "app/tests/WholeLumo.h"
#include "platform/messaging/testing/JmsProbe.h"

namespace {

using lumo::messaging::testing::JmsProbe;
using lumotest::WholeLumo;
using Clock = std::chrono::steady_clock;

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &tm);
  return date;
}

class FaultTest : public ::testing::Test {
 protected:
  // A whole lumo on `backend` whose journeys started five minutes ago, running, its day loaded.
  void startLumo(const std::string& backend, lumotest::WholeLumoOptions options = {}) {
    began_ = Clock::now();
    options.backend = backend;
    options.days = {{today(), std::time(nullptr) - 300}};
    // Every forecast of the fusion (one per vehicle each 10 s) stored, not one each 30 s.
    options.settings["forecastSink::FilteredEtaFused"] = {{"forwardIntervalSecs", "5"}};
    std::string why;
    lumo_ = WholeLumo::make("lumo-fault", options, &why);
    ASSERT_NE(lumo_, nullptr) << why;
    for (bool gzip : {false, true}) {
      fleets_.emplace_back(lumo_->halfFleet(gzip));
      fleets_.back().advance(300);
    }
    last_ms_ = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    ASSERT_TRUE(lumo_->start()) << lumo_->log(0);
    ASSERT_TRUE(lumo_->waitForRefresh(today(), 60)) << lumo_->log(0);
  }

  void TearDown() override {
    std::cout << ::testing::UnitTest::GetInstance()->current_test_info()->name() << " took "
              << std::chrono::duration<double>(Clock::now() - began_).count() << " s\n";
  }

  // `n` deliveries of each half fleet recorded at the wall clock's time, `pause` apart, the fleets
  // moved on by the time between two. A delivery that lumo does not take (it is down) is not
  // counted as sent.
  void feed(int n, std::chrono::milliseconds pause = std::chrono::milliseconds(500)) {
    for (int i = 0; i < n; ++i) {
      std::this_thread::sleep_for(pause);
      const auto now = std::chrono::system_clock::now();
      const std::int64_t ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
      for (std::size_t f = 0; f < fleets_.size(); ++f) {
        fleets_[f].advance(static_cast<double>(ms - last_ms_) / 1000);
        if (lumo_->send(fleets_[f], ms, f == 1)) {
          sent_ += static_cast<long long>(fleets_[f].vehicles().size());
        }
      }
      last_ms_ = ms;
    }
  }

  // Waits until `table`'s count stays the same for `quiet_s` (at most `limit_s`).
  void settle(const std::string& table, double quiet_s, double limit_s) {
    const auto until = Clock::now() + std::chrono::duration<double>(limit_s);
    long long last = -2;
    auto stable_since = Clock::now();
    while (Clock::now() < until) {
      const long long n = lumo_->waitForCount(table, 0, 0);
      if (n != last) {
        last = n;
        stable_since = Clock::now();
      } else if (Clock::now() - stable_since >= std::chrono::duration<double>(quiet_s)) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  // A consumer of the routing queue that runs until the broker stops or it is idle for `idle_ms`.
  std::unique_ptr<JmsProbe> consumer(int idle_ms) {
    std::string why;
    auto p = JmsProbe::start(lumo_->broker(), "queue", WholeLumo::kQueue, 0, idle_ms, &why);
    EXPECT_NE(p, nullptr) << why;
    return p;
  }

  static void collect(JmsProbe& probe, std::multiset<std::string>& bodies) {
    for (const auto& m : probe.finish()) bodies.insert(m.body);
  }

  // The bodies a consumer received; a body received more than once must carry the same
  // lumoMessageId each time, so that the consumer can drop the copy. Prints the copies' count.
  static std::multiset<std::string> receivedOnce(JmsProbe& probe) {
    std::multiset<std::string> received;
    std::map<std::string, std::set<std::string>> bodies_of;  // lumoMessageId -> bodies
    std::map<std::string, std::set<std::string>> ids_of;     // body -> lumoMessageIds
    for (const auto& m : probe.finish()) {
      received.insert(m.body);
      auto id = m.properties.find("lumoMessageId");
      EXPECT_NE(id, m.properties.end()) << m.body;
      if (id == m.properties.end()) continue;
      bodies_of[id->second].insert(m.body);
      ids_of[m.body].insert(id->second);
    }
    for (const auto& [id, bodies] : bodies_of) EXPECT_EQ(bodies.size(), 1u) << id;
    for (const auto& [body, ids] : ids_of) EXPECT_EQ(ids.size(), 1u) << body;
    std::cout << "routing messages received " << received.size() << ", copies "
              << received.size() - bodies_of.size() << "\n";
    return received;
  }

  // The messages the JMS sink held when the broker came back ("sending the N messages held").
  long long heldAtReconnect() const {
    const auto lines = lumo_->logLines("broker reachable again");
    EXPECT_EQ(lines.size(), 1u);
    if (lines.empty()) return -1;
    const auto at = lines[0].find("sending the ");
    return at == std::string::npos ? -1 : std::stoll(lines[0].substr(at + 12));
  }

  long long sumMetric(const std::string& op, const std::string& name) const {
    long long sum = 0;
    for (int run = 0; run < lumo_->runs(); ++run) {
      const auto metrics = lumo_->metrics(run);
      auto o = metrics.find(op);
      if (o == metrics.end()) continue;
      auto v = o->second.find(name);
      if (v != o->second.end()) sum += v->second;
    }
    return sum;
  }

  // The counts after lumo stopped, `received` the bodies the broker delivered.
  void expectReconciled(const std::multiset<std::string>& received) {
    SCOPED_TRACE("reconciling");
    // Positions: every one sent lies inside the city and in order, so the conversion accepts it.
    ASSERT_GT(sent_, 0);
    const long long accepted = sumMetric("siriHandler::SiriFlq", "nTuplesSubmitted");
    EXPECT_EQ(accepted, sent_);
    const long long stored =
        std::stoll(lumo_->query("SELECT COUNT(*) FROM (SELECT DISTINCT vehicle, recordtime"
                                " FROM vehicle_activity) v")[0][0]);
    EXPECT_EQ(stored, accepted);

    // Every forecast of the fusion paired with its position reached the operations-center table.
    const long long paired = sumMetric("KyvRecordDenormalizer", "nPaired");
    EXPECT_EQ(paired + sumMetric("KyvRecordDenormalizer", "nUnpairedForecasts"),
              sumMetric("etaFused::EtaFused", "nTuplesSubmitted"));
    EXPECT_EQ(std::stoll(lumo_->query("SELECT COUNT(*) FROM (SELECT DISTINCT vehicle, time,"
                                      " forecasttime FROM kyv_forecast) k")[0][0]),
              paired);

    // Forecasts: each stored one has its operations-center row.
    const long long forecasts = lumo_->count("eta_forecast");
    EXPECT_GT(forecasts, 0);
    const auto missing_kyv = lumo_->query(
        "SELECT e.vehicle, e.time FROM eta_forecast e WHERE NOT EXISTS"
        " (SELECT 1 FROM kyv_forecast k WHERE k.vehicle = e.vehicle"
        " AND k.time = e.time)");
    EXPECT_TRUE(missing_kyv.empty())
        << missing_kyv.size() << " of " << forecasts
        << " stored forecasts have no operations-center row, the first of vehicle "
        << missing_kyv[0][0] << " at " << missing_kyv[0][1]
        << "; unpaired: " << sumMetric("KyvRecordDenormalizer", "nUnpairedForecasts");

    // Messages: each stored one reached the broker.
    std::size_t missing_messages = 0;
    const auto texts = lumo_->query("SELECT routingmessage FROM kyv_routing_message");
    EXPECT_GT(texts.size(), 0u);
    for (const auto& t : texts) missing_messages += received.count(t[0]) == 0;
    EXPECT_EQ(missing_messages, 0u)
        << "of " << texts.size() << " stored; " << received.size() << " received";

    std::cout << "positions sent " << sent_ << ", stored " << stored << "; forecasts paired "
              << paired << ", unpaired " << sumMetric("KyvRecordDenormalizer", "nUnpairedForecasts")
              << ", stored " << forecasts << ", operations-center rows "
              << lumo_->count("kyv_forecast") << ", routing messages stored " << texts.size()
              << ", received " << received.size() << "\n";

    EXPECT_TRUE(lumo_->linesWithPasswords().empty()) << lumo_->linesWithPasswords()[0];

    // No drop, loss or refusal counted anywhere.
    for (int run = 0; run < lumo_->runs(); ++run) {
      for (const auto& [op, values] : lumo_->metrics(run)) {
        for (const auto& [name, value] : values) {
          const bool loss = name.find("Dropped") != std::string::npos ||
                            name.find("Lost") != std::string::npos ||
                            name.find("Refused") != std::string::npos;
          if (loss) {
            EXPECT_EQ(value, 0) << op << " " << name << " in run " << run;
          }
        }
      }
    }
  }

  Clock::time_point began_;
  std::unique_ptr<WholeLumo> lumo_;
  std::vector<lumo::tools::SyntheticFleet> fleets_;  // plain, gzip
  std::int64_t last_ms_ = 0;
  long long sent_ = 0;  // positions
};

TEST_F(FaultTest, DatabaseRestartedDuringTheFeedLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(startLumo("postgresql"));
  feed(20);
  lumo_->postgres()->stop();
  feed(20);
  ASSERT_TRUE(lumo_->postgres()->startAgain());
  feed(20);
  settle("kyv_routing_message", 3, 60);
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(0);
  auto probe = consumer(5000);
  ASSERT_NE(probe, nullptr);
  std::multiset<std::string> received;
  collect(*probe, received);
  expectReconciled(received);
  EXPECT_FALSE(lumo_->logLines("database reachable again").empty());
}

TEST_F(FaultTest, BrokerRestartedDuringTheFeedLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(startLumo("sqlite"));
  auto before = consumer(600000);
  ASSERT_NE(before, nullptr);
  feed(20);
  // The broker keeps no messages over a restart: the ones it took must have reached the consumer.
  settle("kyv_routing_message", 3, 60);
  const long long at_stop = lumo_->count("kyv_routing_message");
  lumo_->broker().stop();
  std::multiset<std::string> received;
  collect(*before, received);
  feed(20);
  // Messages made while the broker is away, held by lumo.
  ASSERT_GT(lumo_->waitForCount("kyv_routing_message", at_stop + 1, 30), at_stop);
  ASSERT_TRUE(lumo_->broker().startAgain());
  feed(20);
  settle("kyv_routing_message", 3, 60);
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(0);
  auto after = consumer(5000);
  ASSERT_NE(after, nullptr);
  collect(*after, received);
  expectReconciled(received);
}

// A persistent broker killed for a minute, far more messages made meanwhile than the sender's
// buffer holds: every stored message reaches the consumer. A message sent but not confirmed before
// the kill may arrive twice, with the same lumoMessageId both times.
TEST_F(FaultTest, BrokerKilledForAMinuteLosesNoStoredMessage) {
  lumotest::WholeLumoOptions options;
  options.persistent_broker = true;
  options.buffer_messages = 20;
  ASSERT_NO_FATAL_FAILURE(startLumo("sqlite", options));
  feed(20);
  settle("kyv_routing_message", 3, 60);
  lumo_->broker().crash();
  const long long at_kill = lumo_->count("kyv_routing_message");
  feed(120);  // a minute
  const long long during = lumo_->count("kyv_routing_message") - at_kill;
  ASSERT_TRUE(lumo_->broker().startAgain());
  feed(20);
  settle("kyv_routing_message", 3, 60);
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(0);
  auto probe = consumer(5000);
  ASSERT_NE(probe, nullptr);
  const std::multiset<std::string> received = receivedOnce(*probe);
  const long long held = heldAtReconnect();
  std::cout << "routing messages made while the broker was down " << during
            << ", held in memory when it came back " << held << "\n";
  EXPECT_GT(during, 20);  // more than the buffer's size
  // The rest waited in kyv_routing_message, not in memory.
  EXPECT_LE(held, 20);
  EXPECT_GE(held, 0);
  expectReconciled(received);
  EXPECT_EQ(lumo_->logLines("broker unavailable").size(), 1u);
}

// lumo stopped while the broker is down and started again once it is back: the messages stored
// before the stop, held or not, are sent by the new run, none counted lost.
TEST_F(FaultTest, LumoStoppedDuringABrokerOutageSendsWhatItStoredOnceStartedAgain) {
  lumotest::WholeLumoOptions options;
  options.persistent_broker = true;
  options.buffer_messages = 5;
  ASSERT_NO_FATAL_FAILURE(startLumo("sqlite", options));
  feed(20);
  settle("kyv_routing_message", 3, 60);
  lumo_->broker().crash();
  const long long at_kill = lumo_->count("kyv_routing_message");
  feed(40);
  settle("kyv_routing_message", 3, 60);
  const long long during = lumo_->count("kyv_routing_message") - at_kill;
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(0);
  ASSERT_TRUE(lumo_->broker().startAgain());
  ASSERT_TRUE(lumo_->start()) << lumo_->log(1);
  for (int i = 0; i < 600 && lumo_->log(1).find("BQRZW0101I") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  feed(20);
  settle("kyv_routing_message", 3, 60);
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(1);
  auto probe = consumer(5000);
  ASSERT_NE(probe, nullptr);
  const std::multiset<std::string> received = receivedOnce(*probe);
  std::cout << "routing messages stored while the broker was down, before the stop " << during
            << "\n";
  EXPECT_GT(during, 5);  // more than the buffer's size
  expectReconciled(received);
}

TEST_F(FaultTest, LumoStoppedAndStartedAgainLosesNothing) {
  ASSERT_NO_FATAL_FAILURE(startLumo("sqlite"));
  feed(30);
  // SIGTERM at once: deliveries the kernel still holds for the sources are read within their
  // shutdown grace, not lost.
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(0);
  ASSERT_TRUE(lumo_->start()) << lumo_->log(1);
  for (int i = 0; i < 600 && lumo_->log(1).find("BQRZW0101I") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_NE(lumo_->log(1).find("BQRZW0101I"), std::string::npos) << lumo_->log(1);
  feed(30);
  settle("kyv_routing_message", 3, 60);
  ASSERT_EQ(lumo_->stop(), 0) << lumo_->log(1);
  auto probe = consumer(5000);
  ASSERT_NE(probe, nullptr);
  std::multiset<std::string> received;
  collect(*probe, received);
  expectReconciled(received);
  // The restart reused the shapes of the first run, published them and asked for their histories.
  EXPECT_EQ(lumo_->count("journey_shape"), lumo_->fleetOptions().lines);
  EXPECT_GE(lumotest::lineCount(lumo_->dataFolder() / "history-query-notify.csv"),
            static_cast<std::size_t>(lumo_->fleetOptions().lines));
}

}  // namespace
