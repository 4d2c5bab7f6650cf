// The sender against a scripted peer on loopback that logs it in and then refuses SENDs with an
// ERROR frame: a peer that refuses every one (a login that may not write to the destination) is an
// outage, reconnected to with the doubling pause, logged once, its messages held until a broker
// that accepts takes the port; a peer that refuses one message every time only costs that
// message, also when it comes first; refusals that pass (the first messages, each even one once,
// one for a moment, one before a restart) only delay the messages refused, and are said; a stop
// during the login after a refusal ends the sender cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/tests/ScriptedPeer.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakeBacklog;
using testing::Lines;
using testing::mostSessions;
using testing::ScriptedPeer;

StompOptions optionsFor(const ScriptedPeer& peer) {
  return testing::optionsFor(peer, Millis(20), Millis(200));
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
}

// "<m1/>" ... "<mN/>", stored in `backlog` too.
std::vector<std::string> storeMessages(FakeBacklog& backlog, int n) {
  std::vector<std::string> bodies;
  for (int i = 1; i <= n; ++i) {
    backlog.store();
    bodies.push_back("<m" + std::to_string(i) + "/>");
  }
  return bodies;
}

// A sender of `bodies` to `options`' peer: read from `backlog` when `stored`, else given to send().
std::unique_ptr<StompSender> startSender(const StompOptions& options, Lines& lines,
                                         FakeBacklog& backlog, bool stored,
                                         const std::vector<std::string>& bodies) {
  auto sender = std::make_unique<StompSender>(options, lines, stored ? &backlog : nullptr);
  if (!stored) {
    for (const std::string& body : bodies) EXPECT_TRUE(sender->send(body));
  }
  return sender;
}

TEST(StompSenderRefusal, APeerThatRefusesEverySendIsAnOutageAndLosesNothing) {
  constexpr int kStored = 30;
  // Long enough for several doublings of the pause and many pauses of the longest.
  constexpr std::chrono::seconds kRefusing(2);
  struct Case {
    const char* name;
    bool name_receipt;  // the ERROR frame names the refused SEND's receipt
    bool backlog;       // the messages are stored rows, else given to send()
  };
  const Case cases[] = {
      {"error naming the receipt, stored messages", true, true},
      {"error without a receipt, stored messages", false, true},
      {"error naming the receipt, messages given", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    peer.setScript({.refuse_all = true, .name_receipt = c.name_receipt});
    peer.open();
    FakeBacklog backlog;
    const std::vector<std::string> stored = storeMessages(backlog, kStored);
    Lines lines;
    const StompOptions options = optionsFor(peer);
    const auto started = Clock::now();
    auto sender = startSender(options, lines, backlog, c.backlog, stored);
    std::this_thread::sleep_for(kRefusing);
    const int sessions = peer.logins();
    const auto elapsed = std::chrono::duration_cast<Millis>(Clock::now() - started);
    EXPECT_GE(sessions, 2);
    EXPECT_LE(sessions, mostSessions(elapsed, options.reconnect_min, options.reconnect_max))
        << "in " << elapsed.count() << " ms";
    // With the receipt named, the first refusal is said before the second makes it an outage.
    EXPECT_EQ(lines.all().size(), c.name_receipt ? 2u : 1u)
        << ::testing::PrintToString(lines.all());
    EXPECT_EQ(lines.count(std::string("broker unavailable, 30 messages held for retry: ") +
                          (c.name_receipt ? "the destination refuses messages: "
                                          : "the broker sent ERROR: ") +
                          ScriptedPeer::kRefusal),
              1);
    EXPECT_NE(sender->unavailableReason(), "");
    EXPECT_EQ(sender->counts().given_up, 0u);
    EXPECT_EQ(sender->counts().buffered, static_cast<std::uint64_t>(kStored));
    EXPECT_EQ(backlog.confirmedThrough(), 0u);

    peer.setScript({});  // a broker that accepts takes the port
    ASSERT_TRUE(peer.waitFor(kStored));
    EXPECT_TRUE(sender->flush(Millis(10000)));
    sender->close(Millis(0));
    EXPECT_EQ(sorted(peer.bodies()), sorted(stored));
    EXPECT_EQ(sender->counts().sent, static_cast<std::uint64_t>(kStored));
    EXPECT_EQ(sender->counts().given_up, 0u);
    EXPECT_EQ(lines.count("broker reachable again, sending the 30 messages held (after "), 1);
    if (c.backlog) {
      EXPECT_EQ(backlog.confirmedThrough(), static_cast<std::uint64_t>(kStored));
    }
    EXPECT_EQ(peer.disconnects(), 1);  // the sender logged out at close
  }
}

// A message refused between two accepted ones is the message's fault: it is given up, logged with
// the broker's reason and counted, and the others are sent in order.
TEST(StompSenderRefusal, AMessageRefusedAmongAcceptedOnesIsGivenUp) {
  ScriptedPeer peer;
  peer.setScript({.refuse_bodies = {"<m3/>"}});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 10; ++i) backlog.store();
  Lines lines;
  StompSender sender(optionsFor(peer), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(9));
  EXPECT_TRUE(sender.flush(Millis(10000)));
  sender.close(Millis(0));
  EXPECT_EQ(peer.ids(), (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(sender.counts().given_up, 1u);
  EXPECT_EQ(sender.counts().sent, 9u);
  EXPECT_EQ(backlog.confirmedThrough(), 10u);
  EXPECT_EQ(lines.count(std::string("message given up, refused 2 times by the broker (5 bytes, "
                                    "\"<m3/>\"): ") +
                        ScriptedPeer::kRefusal),
            1);
  EXPECT_EQ(lines.count("broker unavailable"), 0);
}

// A refusal that no confirmation came before may have been the destination's (a write permission
// given while the sender was refusing): once the broker confirms messages, it is sent again.
TEST(StompSenderRefusal, ARefusalBeforeAnyConfirmationIsSentAgain) {
  for (int refused : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(refused) + " SENDs refused first");
    ScriptedPeer peer;
    peer.setScript({.refuse_first = refused});
    peer.open();
    FakeBacklog backlog;
    for (int i = 0; i < 10; ++i) backlog.store();
    Lines lines;
    StompSender sender(optionsFor(peer), lines, &backlog);
    ASSERT_TRUE(peer.waitFor(10));
    EXPECT_TRUE(sender.flush(Millis(10000)));
    sender.close(Millis(0));
    std::vector<std::uint64_t> ids = peer.ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(sender.counts().given_up, 0u);
    EXPECT_EQ(lines.count("given up"), 0);
    EXPECT_EQ(lines.count("message refused by the broker, held to be offered again"), 1);
    EXPECT_EQ(lines.count("the destination refuses messages"), refused > 1 ? 1 : 0);
  }
}

// A broker that refuses each even-numbered message the first time it comes (a store full for a
// moment, a flow-control limit) and takes every later copy: nothing is given up, and the first
// refusal is said with the broker's reason (the others within a minute only counted).
TEST(StompSenderRefusal, RefusalsThatPassLoseNothing) {
  for (const bool stored : {true, false}) {
    SCOPED_TRACE(stored ? "stored messages" : "messages given");
    ScriptedPeer peer;
    peer.setScript({.refuse_even_once = true});
    peer.open();
    FakeBacklog backlog;
    const std::vector<std::string> bodies = storeMessages(backlog, 20);
    Lines lines;
    auto sender = startSender(optionsFor(peer), lines, backlog, stored, bodies);
    ASSERT_TRUE(peer.waitFor(20)) << ::testing::PrintToString(lines.all());
    EXPECT_TRUE(sender->flush(Millis(10000)));
    sender->close(Millis(0));
    EXPECT_EQ(sorted(peer.bodies()), sorted(bodies));
    EXPECT_EQ(peer.refusals(), 10);
    EXPECT_EQ(sender->counts().given_up, 0u);
    EXPECT_EQ(sender->counts().sent, 20u);
    EXPECT_EQ(lines.count("given up"), 0) << ::testing::PrintToString(lines.all());
    EXPECT_EQ(lines.count("message refused"), 1) << ::testing::PrintToString(lines.all());
    EXPECT_EQ(lines.count(std::string("message refused by the broker, held to be offered again "
                                      "(5 bytes, \"<m2/>\"): ") +
                          ScriptedPeer::kRefusal),
              1);
  }
}

// m1 confirmed, m2 refused, then the broker is restarted and takes everything: m2 reaches it,
// whether m3 comes after it or m2 is the last message.
TEST(StompSenderRefusal, AMessageRefusedBeforeARestartReachesTheBrokerStartedAgain) {
  for (const int n : {2, 3}) {
    SCOPED_TRACE(std::to_string(n) + " messages");
    auto peer = std::make_unique<ScriptedPeer>();
    const int port = peer->port();
    // Down after the refusal: the sender's next connects find no broker, whatever the timing.
    peer->setScript({.refuse_bodies = {"<m2/>"}, .down_after_refusal = true});
    peer->open();
    FakeBacklog backlog;
    const std::vector<std::string> bodies = storeMessages(backlog, n);
    Lines lines;
    StompSender sender(optionsFor(*peer), lines, &backlog);
    const auto until = Clock::now() + std::chrono::seconds(10);
    while (peer->refusals() == 0 && Clock::now() < until) {
      std::this_thread::sleep_for(Millis(5));
    }
    ASSERT_EQ(peer->refusals(), 1);
    std::this_thread::sleep_for(Millis(300));  // a few connects to the broker that is down
    peer.reset();
    ScriptedPeer restarted(port);
    restarted.open();
    ASSERT_TRUE(restarted.waitFor(n - 1)) << ::testing::PrintToString(lines.all());
    EXPECT_TRUE(sender.flush(Millis(10000))) << ::testing::PrintToString(lines.all());
    EXPECT_EQ(sender.unavailableReason(), "");
    sender.close(Millis(0));
    EXPECT_EQ(sender.counts().given_up, 0u);
    EXPECT_EQ(backlog.confirmedThrough(), static_cast<std::uint64_t>(n));
    const std::vector<std::string> got = restarted.bodies();
    EXPECT_NE(std::find(got.begin(), got.end(), "<m2/>"), got.end())
        << ::testing::PrintToString(got);
  }
}

// Waits (at most 10 s) until `done` holds; whether it does.
template <typename Done>
bool waitUntil(Done done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(Millis(5));
  return done();
}

// A message the broker refuses every time, with nothing else to send: held (an outage once it is
// refused twice), never given up on a guess. Once more messages come they are taken, and it is
// given up. A message refused first and alone once held every later one back for good.
TEST(StompSenderRefusal, AMessageRefusedEveryTimeHoldsNoOtherBack) {
  struct Case {
    const char* name;
    int before;  // messages at the start, the refused one among them
    int refused;
    int after;  // messages that come once it was refused a few times
  };
  const Case cases[] = {{"refused first and alone", 1, 1, 2},
                        {"refused last, after one taken", 2, 2, 1}};
  for (const Case& c : cases) {
    for (const bool stored : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (stored ? ", stored messages" : ", messages given"));
      const std::string poison = "<m" + std::to_string(c.refused) + "/>";
      ScriptedPeer peer;
      peer.setScript({.refuse_bodies = {poison}});
      peer.open();
      FakeBacklog backlog;
      std::vector<std::string> bodies = storeMessages(backlog, c.before);
      Lines lines;
      auto sender = startSender(optionsFor(peer), lines, backlog, stored, bodies);
      // The third refusal follows the end of the session of the second.
      ASSERT_TRUE(waitUntil([&] { return peer.refusals() >= 3; }))
          << ::testing::PrintToString(lines.all());
      EXPECT_EQ(sender->counts().given_up, 0u);
      EXPECT_EQ(sender->unavailableReason(),
                std::string("the destination refuses messages: ") + ScriptedPeer::kRefusal);
      for (int i = c.before + 1; i <= c.before + c.after; ++i) {
        const std::string body = "<m" + std::to_string(i) + "/>";
        if (stored) backlog.store();
        EXPECT_TRUE(sender->send(stored ? std::string() : body));
        bodies.push_back(body);
      }
      EXPECT_TRUE(sender->flush(Millis(10000))) << ::testing::PrintToString(lines.all());
      sender->close(Millis(0));
      bodies.erase(std::find(bodies.begin(), bodies.end(), poison));
      EXPECT_EQ(sorted(peer.bodies()), sorted(bodies));
      EXPECT_EQ(sender->counts().given_up, 1u);
      EXPECT_EQ(sender->counts().lost, 0u);
      EXPECT_EQ(lines.count(std::string(" times by the broker (5 bytes, \"") + poison +
                            "\"): " + ScriptedPeer::kRefusal),
                1)
          << ::testing::PrintToString(lines.all());
      if (stored) {
        EXPECT_EQ(backlog.confirmedThrough(), static_cast<std::uint64_t>(c.before + c.after));
      }
    }
  }
}

// Stored rows whose first ones the broker refuses every time, as many as the window holds: the row
// after them is read and taken all the same. A message set aside once filled the window, so the
// refused ones were offered again and again, the row after them never read, the broker said to
// refuse messages, and nothing recorded as confirmed: a restart did the same.
TEST(StompSenderRefusal, MessagesSetAsideTakeNoRoomInTheWindow) {
  struct Case {
    const char* name;
    std::size_t window;
    int refused;  // the first so many rows, each refused every time
    std::uint64_t confirmed_through;
    int given_up;
  };
  // With two refused in a row, the second is held until another message is taken after the first
  // was given up (DeliveryRule): the record stops before it.
  const Case cases[] = {{"window 1, rows P m1", 1, 1, 2, 1},
                        {"window 2, rows P1 P2 m1", 2, 2, 1, 1},
                        {"window 3, rows P1 P2 P3 m1", 3, 3, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    ScriptedPeer::Script script;
    for (int i = 1; i <= c.refused; ++i)
      script.refuse_bodies.insert("<m" + std::to_string(i) + "/>");
    peer.setScript(script);
    peer.open();
    FakeBacklog backlog;
    storeMessages(backlog, c.refused + 1);
    const std::string good = "<m" + std::to_string(c.refused + 1) + "/>";
    Lines lines;
    StompOptions options = optionsFor(peer);
    options.buffer_messages = c.window;
    StompSender sender(options, lines, &backlog);
    const bool taken = waitUntil([&] { return !peer.bodies().empty(); });
    // Long enough for the refused ones to be offered again after the taken one.
    std::this_thread::sleep_for(Millis(500));
    sender.close(Millis(0));
    EXPECT_TRUE(taken) << "after " << peer.refusals()
                       << " refusals: " << ::testing::PrintToString(lines.all());
    EXPECT_EQ(peer.bodies(), std::vector<std::string>{good});
    EXPECT_EQ(backlog.confirmedThrough(), c.confirmed_through)
        << ::testing::PrintToString(lines.all());
    EXPECT_EQ(sender.counts().given_up, static_cast<std::uint64_t>(c.given_up));
    if (c.refused == 1) {
      EXPECT_EQ(lines.count("the destination refuses messages"), 0)
          << ::testing::PrintToString(lines.all());
    }
  }
}

// m1 taken on a session that stays up, then m2 refused twice at once and taken at the next try (a
// store full for a moment): m2 is not given up, and waits a pause before it is offered again.
TEST(StompSenderRefusal, AMessageRefusedForAMomentIsNotGivenUp) {
  ScriptedPeer peer;
  peer.open();
  Lines lines;
  const StompOptions options = optionsFor(peer);
  StompSender sender(options, lines);
  ASSERT_TRUE(sender.send("<m1/>"));
  ASSERT_TRUE(sender.flush(Millis(10000)));
  std::this_thread::sleep_for(options.reconnect_max + Millis(50));
  peer.setScript({.refuse_first = 2});
  ASSERT_TRUE(sender.send("<m2/>"));
  EXPECT_TRUE(sender.flush(Millis(10000))) << ::testing::PrintToString(lines.all());
  sender.close(Millis(0));
  EXPECT_EQ(peer.bodies(), (std::vector<std::string>{"<m1/>", "<m2/>"}));
  EXPECT_EQ(peer.refusals(), 2);
  EXPECT_EQ(sender.counts().given_up, 0u);
  EXPECT_EQ(lines.count("given up"), 0) << ::testing::PrintToString(lines.all());
}

// A stop while the sender waits for the login that follows a refusal (a broker restarting): the
// stop took every message out of the buffer while the rule still held the refused one aside, and
// the login that ended after it offered that message again through an entry that was gone. The
// stop ends within its grace however late the broker answers: it once waited for the login's answer
// or its time-out, so a SIGTERM outlasted the grace.
TEST(StompSenderRefusal, AStopDuringTheLoginAfterARefusalEndsTheSender) {
  constexpr Millis kLate(10000);   // the login's answer, far beyond any bound below
  constexpr Millis kMargin(4000);  // what a stop may take beyond its grace, however loaded
  for (const bool stored : {true, false}) {
    for (const Millis grace : {Millis(0), Millis(500)}) {
      SCOPED_TRACE(std::string(stored ? "stored messages" : "messages given") + ", grace " +
                   std::to_string(grace.count()) + " ms");
      ScriptedPeer peer;
      peer.setScript({.refuse_even_once = true, .late_login = kLate});
      peer.open();
      FakeBacklog backlog;
      const std::vector<std::string> bodies = storeMessages(backlog, 2);
      Lines lines;
      StompOptions options = optionsFor(peer);
      options.connect_timeout = 3 * kLate;  // the stop, not the time-out, must end the login
      auto sender = startSender(options, lines, backlog, stored, bodies);
      ASSERT_TRUE(waitUntil([&] { return peer.logins() >= 2; }));  // the late login
      const auto stopping = Clock::now();
      sender->close(grace);
      const auto took = std::chrono::duration_cast<Millis>(Clock::now() - stopping);
      EXPECT_LT(took, grace + kMargin) << "the late login held the stop";
      EXPECT_EQ(peer.bodies(), std::vector<std::string>{"<m1/>"});
      EXPECT_EQ(sender->counts().sent, 1u);
      EXPECT_EQ(lines.count("did not log in"), 0) << ::testing::PrintToString(lines.all());
      if (stored) {
        EXPECT_EQ(backlog.confirmedThrough(), 1u);
        EXPECT_EQ(lines.count("the messages stored after id 1 are sent at the next start"), 1);
      } else {
        EXPECT_EQ(sender->counts().lost, 1u);
        EXPECT_EQ(lines.count("message lost (5 bytes, \"<m2/>\")"), 1);
      }
    }
  }
}

// The broker answers a SEND with an ERROR and resets the connection while a burst of large SENDs
// is still being written: the write fails, and the refusal already received still names why.
TEST(StompSenderRefusal, ARefusalRacingABurstOfSendsIsStillRead) {
  ScriptedPeer peer;
  peer.setScript({.refuse_all = true, .reset_after_refusal = true});
  peer.open();
  // More than the sockets hold, so that the sender still writes when the reset comes.
  std::vector<std::string> bodies;
  for (int i = 1; i <= 40; ++i) {
    bodies.push_back("<m" + std::to_string(i) + "/>" + std::string(200 * 1024, 'x'));
  }
  FakeBacklog unused;
  Lines lines;
  auto sender = startSender(optionsFor(peer), lines, unused, false, bodies);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (peer.refusals() < 3 && Clock::now() < until) std::this_thread::sleep_for(Millis(5));
  EXPECT_GE(peer.refusals(), 3);
  EXPECT_EQ(lines.count("write failed"), 0) << ::testing::PrintToString(lines.all());
  EXPECT_EQ(lines.count(std::string("messages held for retry: the destination refuses messages: ") +
                        ScriptedPeer::kRefusal),
            1)
      << ::testing::PrintToString(lines.all());
  EXPECT_EQ(lines.count("message refused by the broker, held to be offered again"), 1);
  EXPECT_EQ(lines.all().size(), 2u) << ::testing::PrintToString(lines.all());
  EXPECT_EQ(sender->counts().given_up, 0u);
  sender.reset();
}

}  // namespace
}  // namespace lumo::messaging
