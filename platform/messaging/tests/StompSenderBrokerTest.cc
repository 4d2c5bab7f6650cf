// The STOMP sender against a throwaway ActiveMQ broker, checked by a JMS consumer (the probe).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/testing/BrokerTest.h"
#include "platform/messaging/tests/ScriptedPeer.h"

namespace lumo::messaging {
namespace {

using testing::ActiveMqBroker;
using testing::ScriptedPeer;

class CollectingListener : public SenderListener {
 public:
  void log(bool error, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back((error ? "E " : "I ") + text);
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool logged(const std::string& fragment) const {
    for (const auto& l : lines()) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A consumer of queue `queue` on `broker` that ends when it is idle for 5 s.
std::unique_ptr<testing::JmsProbe> consumerOf(const ActiveMqBroker& broker,
                                              const std::string& queue, std::string* why) {
  return testing::JmsProbe::start(broker, "queue", queue, 0, 5000, why);
}

class StompSenderBrokerTest : public testing::BrokerTest {
 protected:
  StompOptions options(const std::string& queue) const {
    StompOptions o;
    o.port = broker_->stompPort();
    o.login = ActiveMqBroker::kUser;
    o.passcode = ActiveMqBroker::kPassword;
    o.destination = "/queue/" + queue;
    o.heart_beat_send = o.heart_beat_receive = Millis(1000);
    o.connect_timeout = Millis(10000);  // a broker just started on a busy machine is slow at first
    o.reconnect_min = Millis(50);
    o.reconnect_max = Millis(400);
    return o;
  }
};

TEST_F(StompSenderBrokerTest, AWrongPasswordIsRefusedAndNotQuoted) {
  CollectingListener listener;
  StompOptions o = options("refused");
  o.passcode = "not-the-password:with\\odd";
  try {
    StompSender sender(o, listener);
    FAIL() << "the login was accepted";
  } catch (const StompConnectError& e) {
    EXPECT_TRUE(e.refused()) << e.what();
    EXPECT_NE(std::string(e.what()).find("refused the login of 'lumo'"), std::string::npos)
        << e.what();
    EXPECT_EQ(std::string(e.what()).find(o.passcode), std::string::npos) << e.what();
  }
}

// A broker down at start is an outage like a later one: waited for, and what was given meanwhile
// is sent once it is up.
TEST_F(StompSenderBrokerTest, ABrokerDownAtStartIsWaitedFor) {
  CollectingListener listener;
  StompOptions o = options("late");
  o.buffer_messages = 5;
  broker_->stop();
  StompSender sender(o, listener);
  EXPECT_NE(sender.unavailableReason().find("cannot be reached"), std::string::npos)
      << sender.unavailableReason();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sender.send("early " + std::to_string(i)));
  ASSERT_TRUE(broker_->startAgain());
  ASSERT_TRUE(sender.flush(Millis(30000))) << sender.counts().buffered << " still held";
  EXPECT_EQ(sender.unavailableReason(), "");
  auto p = probe("late", 0, 3000);
  ASSERT_NE(p, nullptr);
  std::set<std::string> bodies;
  for (const auto& m : p->finish()) bodies.insert(m.body);
  for (int i = 0; i < 20; ++i) EXPECT_TRUE(bodies.count("early " + std::to_string(i))) << i;
  EXPECT_TRUE(listener.logged("broker unavailable, 0 messages held for retry"));
  EXPECT_TRUE(listener.logged("broker reachable again, sending the 20 messages held"));
  sender.close(Millis(1000));
}

TEST_F(StompSenderBrokerTest, TextReachesAJmsConsumerUnchangedAsPersistentTextMessages) {
  const std::vector<std::string> bodies = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<m a=\"&lt;&amp;&quot;\">Zürich – 東京 🚌</m>",
      "line one\r\nline two: with colon\\backslash",
      "",
      std::string(5000, 'x') + "ä",
  };
  auto p = probe("text", static_cast<int>(bodies.size()));
  ASSERT_NE(p, nullptr);
  CollectingListener listener;
  StompOptions o = options("text");
  // A colon and a backslash travel escaped (the probe prints one line per message, so no LF here).
  o.properties = {{"routing", "a:b\\c"}, {"kind", "eta"}};
  StompSender sender(o, listener);
  for (const auto& b : bodies) EXPECT_TRUE(sender.send(b));
  EXPECT_TRUE(sender.flush(Millis(10000)));
  EXPECT_EQ(sender.counts().sent, bodies.size());
  const auto got = p->finish();
  ASSERT_EQ(got.size(), bodies.size()) << p->errors();
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, "TextMessage");
    EXPECT_EQ(got[i].mode, "PERSISTENT");
    EXPECT_EQ(got[i].body, bodies[i]);
    EXPECT_EQ(got[i].properties.at("kind"), "eta");
    EXPECT_EQ(got[i].properties.at("routing"), "a:b\\c");
  }
  sender.close(Millis(1000));
  EXPECT_EQ(sender.counts().lost, 0u);
}

TEST_F(StompSenderBrokerTest, ARestartedBrokerGetsEveryMessageSentSinceItStopped) {
  CollectingListener listener;
  StompOptions o = options("restart");
  o.buffer_messages = 1000;
  StompSender sender(o, listener);
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(sender.send("before " + std::to_string(i)));
  ASSERT_TRUE(sender.flush(Millis(10000)));
  // Sent but never confirmed: the broker stops answering, then dies.
  broker_->freeze();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(sender.send("in flight " + std::to_string(i)));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // The broker may have confirmed the first few before it froze; those die with it.
  const std::uint64_t confirmed_in_flight = sender.counts().sent - 50;
  ASSERT_LT(confirmed_in_flight, 100u);
  broker_->crash();
  // Taken while no broker runs.
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(sender.send("during " + std::to_string(i)));
  ASSERT_TRUE(broker_->startAgain());
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(sender.send("after " + std::to_string(i)));
  ASSERT_TRUE(sender.flush(Millis(30000))) << sender.counts().buffered << " still held";
  // What was confirmed before the crash died with the non-persistent broker; the rest is there.
  auto p = probe("restart", 0, 3000);
  ASSERT_NE(p, nullptr);
  std::set<std::string> bodies;
  for (const auto& m : p->finish()) bodies.insert(m.body);
  struct Phase {
    const char* prefix;
    int first, end;
  } phases[] = {{"in flight ", static_cast<int>(confirmed_in_flight), 100},
                {"during ", 0, 200},
                {"after ", 0, 50}};
  for (const Phase& phase : phases) {
    for (int i = phase.first; i < phase.end; ++i) {
      EXPECT_TRUE(bodies.count(phase.prefix + std::to_string(i))) << phase.prefix << i;
    }
  }
  EXPECT_TRUE(listener.logged("broker unavailable"));
  EXPECT_TRUE(listener.logged("broker reachable again"));
  EXPECT_EQ(sender.counts().sent, 400u);  // each once: resent ones were never confirmed before
  sender.close(Millis(1000));
}

TEST_F(StompSenderBrokerTest, ASilentBrokerIsLeftAndWhatItDidNotConfirmIsSentAgain) {
  CollectingListener listener;
  StompOptions o = options("silent");
  o.heart_beat_send = o.heart_beat_receive = Millis(300);
  o.receipt_timeout = Millis(1000);
  StompSender sender(o, listener);
  broker_->freeze();  // the connection stays open, but nothing comes back
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(sender.send("silent " + std::to_string(i)));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  // Nothing was confirmed on that connection: an outage.
  EXPECT_TRUE(listener.logged("messages held for retry: no heart-beat from the broker"));
  broker_->thaw();
  ASSERT_TRUE(sender.flush(Millis(20000))) << sender.counts().buffered << " still held";
  auto p = probe("silent", 0, 3000);
  ASSERT_NE(p, nullptr);
  std::set<std::string> bodies;
  for (const auto& m : p->finish()) bodies.insert(m.body);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(bodies.count("silent " + std::to_string(i))) << i;
  sender.close(Millis(1000));
}

// A peer that logs lumo in and refuses every SEND, naming its receipt (as ActiveMQ answers a login
// that may not write to the destination), is an outage: reconnected to with the doubling pause,
// the messages held, and each sent once when the broker takes its port again.
TEST_F(StompSenderBrokerTest, WhileEverySendIsRefusedTheMessagesWaitForABrokerThatTakesThem) {
  CollectingListener listener;
  StompOptions o = options("refusing");
  broker_->stop();
  auto peer = std::make_unique<ScriptedPeer>(broker_->stompPort());
  peer->setScript({.refuse_all = true});
  peer->open();
  const auto started = std::chrono::steady_clock::now();
  StompSender sender(o, listener);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(sender.send("refused " + std::to_string(i)));
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const int sessions = peer->logins();
  const auto elapsed_ms =
      std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - started).count();
  // Pauses of 50, 100 and 200 ms, then of 400 ms.
  EXPECT_LE(sessions, 4 + (elapsed_ms - 350) / 400) << "in " << elapsed_ms << " ms";
  EXPECT_EQ(sender.counts().given_up, 0u);
  peer.reset();
  ASSERT_TRUE(broker_->startAgain());
  ASSERT_TRUE(sender.flush(Millis(30000))) << sender.counts().buffered << " still held";
  auto p = probe("refusing", 0, 3000);
  ASSERT_NE(p, nullptr);
  std::map<std::string, int> copies;
  for (const auto& m : p->finish()) ++copies[m.body];
  for (int i = 0; i < 20; ++i) EXPECT_EQ(copies["refused " + std::to_string(i)], 1) << i;
  EXPECT_EQ(copies.size(), 20u);
  int down = 0, up = 0;
  for (const auto& line : listener.lines()) {
    down += line.find("messages held for retry: the destination refuses messages: ") !=
            std::string::npos;
    up += line.find("broker reachable again, sending the 20 messages held") != std::string::npos;
  }
  EXPECT_EQ(down, 1);
  EXPECT_EQ(up, 1);
  sender.close(Millis(1000));
}

// The buffer's size bounds what is held only while the broker answers (back-pressure): while it is
// down nothing is dropped, and what is held at close is lost.
TEST_F(StompSenderBrokerTest, WhileTheBrokerIsDownNothingIsDroppedAndWhatIsHeldIsLostAtClose) {
  CollectingListener listener;
  StompOptions o = options("bounded");
  o.buffer_messages = 5;
  StompSender sender(o, listener);
  broker_->stop();
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(sender.send("m" + std::to_string(i)));
  sender.close(Millis(0));
  const SenderCounts c = sender.counts();
  EXPECT_EQ(c.lost, 8u);
  EXPECT_EQ(c.sent, 0u);
  EXPECT_TRUE(listener.logged("8 messages not sent at shutdown"));
  EXPECT_FALSE(sender.send("late"));
  EXPECT_EQ(sender.counts().lost, 9u);
  for (const auto& line : listener.lines()) {
    EXPECT_EQ(line.find(ActiveMqBroker::kPassword), std::string::npos) << line;
  }
}

// A persistent broker killed for a minute under a steady load, then started again: every message
// given reaches the consumer, logged as one outage, not per message. A message sent but not
// confirmed before the kill may arrive twice, with the same identifying property both times.
TEST_F(StompSenderBrokerTest, AMinuteLongOutageUnderLoadLosesNothing) {
  std::string why;
  auto broker = ActiveMqBroker::start(&why, ActiveMqBroker::kPassword, /*persistent=*/true);
  ASSERT_NE(broker, nullptr) << why;
  CollectingListener listener;
  StompOptions o = options("outage");
  o.port = broker->stompPort();
  o.buffer_messages = 1000;  // far less than a minute's messages
  o.reconnect_max = Millis(1000);
  StompSender sender(o, listener);
  std::atomic<bool> stop{false};
  std::atomic<int> given{0};
  std::thread producer([&] {
    // About 100 messages a second, each taken (send returns only when it holds the message).
    while (!stop) {
      EXPECT_TRUE(sender.send("outage " + std::to_string(given)));
      ++given;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(3));
  broker->crash();
  std::this_thread::sleep_for(std::chrono::seconds(60));
  const int during = given;
  ASSERT_TRUE(broker->startAgain());
  std::this_thread::sleep_for(std::chrono::seconds(3));
  stop = true;
  producer.join();
  ASSERT_TRUE(sender.flush(Millis(60000))) << sender.counts().buffered << " still held";
  std::string probe_why;
  auto p = consumerOf(*broker, "outage", &probe_why);
  ASSERT_NE(p, nullptr) << probe_why;
  std::map<std::string, std::set<std::string>> ids;  // body -> identifying properties
  std::size_t received = 0;
  for (const auto& m : p->finish()) {
    ++received;
    ids[m.body].insert(m.properties.count("lumoMessageId") ? m.properties.at("lumoMessageId") : "");
  }
  std::size_t missing = 0;
  for (int i = 0; i < given; ++i) missing += ids.count("outage " + std::to_string(i)) == 0;
  EXPECT_EQ(missing, 0u) << "of " << given;
  for (const auto& [body, id] : ids) {
    ASSERT_EQ(id.size(), 1u) << body;
    EXPECT_NE(*id.begin(), "") << body;
  }
  std::cout << "messages given " << given << " (" << during << " before the broker came back), "
            << "received " << received << ", duplicates " << received - ids.size() << "\n";
  EXPECT_EQ(sender.counts().sent, static_cast<std::uint64_t>(given));
  std::size_t down = 0, up = 0;
  for (const auto& line : listener.lines()) {
    down += line.find("broker unavailable") != std::string::npos;
    up += line.find("broker reachable again") != std::string::npos;
  }
  EXPECT_EQ(down, 1u);
  EXPECT_EQ(up, 1u);
  EXPECT_LT(listener.lines().size(), 10u);
  sender.close(Millis(1000));
}

}  // namespace
}  // namespace lumo::messaging
