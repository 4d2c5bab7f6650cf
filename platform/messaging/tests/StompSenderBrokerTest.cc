// The STOMP sender against a throwaway ActiveMQ broker, checked by a JMS consumer (the probe).
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/testing/BrokerTest.h"

namespace lumo::messaging {
namespace {

using testing::ActiveMqBroker;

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

TEST_F(StompSenderBrokerTest, ABrokerThatIsNotThereIsReportedAsUnreachable) {
  CollectingListener listener;
  StompOptions o = options("nowhere");
  // A port held by a socket that does not listen: connecting there is refused.
  const int held = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(held, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  o.port = ntohs(addr.sin_port);
  o.connect_timeout = Millis(500);
  try {
    StompSender sender(o, listener);
    FAIL() << "connected to port " << o.port;
  } catch (const StompConnectError& e) {
    EXPECT_FALSE(e.refused());
    EXPECT_NE(std::string(e.what()).find("cannot be reached"), std::string::npos) << e.what();
  }
  ::close(held);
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
  EXPECT_EQ(sender.counts().dropped, 0u);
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
  EXPECT_TRUE(listener.logged("connection to the broker lost"));
  broker_->thaw();
  ASSERT_TRUE(sender.flush(Millis(20000))) << sender.counts().buffered << " still held";
  auto p = probe("silent", 0, 3000);
  ASSERT_NE(p, nullptr);
  std::set<std::string> bodies;
  for (const auto& m : p->finish()) bodies.insert(m.body);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(bodies.count("silent " + std::to_string(i))) << i;
  sender.close(Millis(1000));
}

TEST_F(StompSenderBrokerTest, WhileTheBrokerIsDownOverflowIsDroppedAndTheRestLostAtClose) {
  CollectingListener listener;
  StompOptions o = options("bounded");
  o.buffer_messages = 5;
  StompSender sender(o, listener);
  broker_->stop();
  // The first sends may find the connection not yet known to be gone; the bound holds either way.
  for (int i = 0; i < 8; ++i) sender.send("m" + std::to_string(i));
  sender.close(Millis(0));
  const SenderCounts c = sender.counts();
  EXPECT_EQ(c.dropped, 3u);
  EXPECT_EQ(c.lost, 5u);
  EXPECT_EQ(c.sent, 0u);
  EXPECT_TRUE(listener.logged("message dropped (2 bytes, \"m5\")"));
  EXPECT_TRUE(listener.logged("5 messages not sent at shutdown"));
  EXPECT_FALSE(sender.send("late"));
  EXPECT_EQ(sender.counts().lost, 6u);
  for (const auto& line : listener.lines()) {
    EXPECT_EQ(line.find(ActiveMqBroker::kPassword), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace lumo::messaging
