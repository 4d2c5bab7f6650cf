// The sender against a scripted peer on loopback that logs it in and then refuses SENDs with an
// ERROR frame: a peer that refuses every one (a login that may not write to the destination) is an
// outage, reconnected to with the doubling pause, logged once, its messages held until a broker
// that accepts takes the port; a peer that refuses one message only costs that message; one that
// refuses its first messages only delays them.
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
using testing::ScriptedPeer;

StompOptions optionsFor(const ScriptedPeer& peer) {
  return testing::optionsFor(peer, Millis(20), Millis(200));
}

// The most sessions a sender can begin within `elapsed` when each one after the first waits a
// pause doubling from `first` up to `longest`.
int mostSessions(Millis elapsed, Millis first, Millis longest) {
  int sessions = 1;
  Millis spent(0);
  for (Millis pause = first; spent + pause <= elapsed; pause = std::min(pause * 2, longest)) {
    spent += pause;
    ++sessions;
  }
  return sessions;
}

std::vector<std::string> sorted(std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end());
  return texts;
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
    std::vector<std::string> stored;
    for (int i = 1; i <= kStored; ++i) {
      backlog.store();
      stored.push_back("<m" + std::to_string(i) + "/>");
    }
    Lines lines;
    const StompOptions options = optionsFor(peer);
    const auto started = Clock::now();
    auto sender = std::make_unique<StompSender>(options, lines, c.backlog ? &backlog : nullptr);
    if (!c.backlog) {
      for (const std::string& body : stored) ASSERT_TRUE(sender->send(body));
    }
    std::this_thread::sleep_for(kRefusing);
    const int sessions = peer.logins();
    const auto elapsed = std::chrono::duration_cast<Millis>(Clock::now() - started);
    EXPECT_GE(sessions, 2);
    EXPECT_LE(sessions, mostSessions(elapsed, options.reconnect_min, options.reconnect_max))
        << "in " << elapsed.count() << " ms";
    EXPECT_EQ(lines.all().size(), 1u) << ::testing::PrintToString(lines.all());
    EXPECT_EQ(lines.count(std::string("broker unavailable, 30 messages held for retry: ") +
                          "the broker refused 2 messages in a row: " + ScriptedPeer::kRefusal) +
                  lines.count(std::string("broker unavailable, 30 messages held for retry: ") +
                              "the broker sent ERROR: " + ScriptedPeer::kRefusal),
              1);
    EXPECT_NE(sender->unavailableReason(), "");
    EXPECT_EQ(sender->counts().refused, 0u);
    EXPECT_EQ(sender->counts().buffered, static_cast<std::uint64_t>(kStored));
    EXPECT_EQ(backlog.confirmedThrough(), 0u);

    peer.setScript({});  // a broker that accepts takes the port
    ASSERT_TRUE(peer.waitFor(kStored));
    EXPECT_TRUE(sender->flush(Millis(10000)));
    sender->close(Millis(0));
    EXPECT_EQ(sorted(peer.bodies()), sorted(stored));
    EXPECT_EQ(sender->counts().sent, static_cast<std::uint64_t>(kStored));
    EXPECT_EQ(sender->counts().refused, 0u);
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
  peer.setScript({.refuse_body = "<m3/>"});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 10; ++i) backlog.store();
  Lines lines;
  StompSender sender(optionsFor(peer), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(9));
  EXPECT_TRUE(sender.flush(Millis(10000)));
  sender.close(Millis(0));
  EXPECT_EQ(peer.ids(), (std::vector<std::uint64_t>{1, 2, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(sender.counts().refused, 1u);
  EXPECT_EQ(sender.counts().sent, 9u);
  EXPECT_EQ(backlog.confirmedThrough(), 10u);
  EXPECT_EQ(lines.count(std::string("message given up, refused twice by the broker (5 bytes, "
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
    EXPECT_EQ(sender.counts().refused, 0u);
    EXPECT_EQ(lines.count("message refused"), 0);
  }
}

}  // namespace
}  // namespace lumo::messaging
