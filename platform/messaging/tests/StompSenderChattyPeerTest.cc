// The sender against scripted peers on loopback that keep a session up, but badly: one that
// confirms the first message of each connection and closes at the next costs no more connections
// than the doubling pause allows, and every message still arrives once; one that sends MESSAGE
// frames without pause costs a line per connection, not one per frame; one that confirms each
// message twice, and messages it never got, has each message counted once and none skipped; one
// that falls silent is named for its silence, also when the receipt it withholds is overdue too.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

TEST(StompSenderChattyPeer, APeerThatClosesAfterEachConfirmationIsBackedOffFrom) {
  ScriptedPeer peer;
  peer.setScript({.one_per_connection = true});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 300; ++i) backlog.store();
  Lines lines;
  const StompOptions options = testing::optionsFor(peer, Millis(20), Millis(200));
  const auto started = Clock::now();
  StompSender sender(options, lines, &backlog);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  sender.close(Millis(0));
  // Read after the close, as the lines are: a session that began between the two once made one
  // line more than the logins read before it allowed.
  const int sessions = peer.logins();
  const auto elapsed = std::chrono::duration_cast<Millis>(Clock::now() - started);
  EXPECT_LE(sessions, testing::mostSessions(elapsed, options.reconnect_min, options.reconnect_max))
      << "in " << elapsed.count() << " ms";
  // One line per lost connection at most and the stop's, and no outage: the broker takes messages.
  EXPECT_LE(static_cast<int>(lines.all().size()), sessions + 1)
      << ::testing::PrintToString(lines.all());
  EXPECT_EQ(lines.count("broker unavailable"), 0);
  // Each connection takes the next message once: nothing lost, nothing sent over and over.
  const std::vector<std::uint64_t> ids = peer.ids();
  ASSERT_FALSE(ids.empty());
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], i + 1);
  // The receipt the peer sent as the sender closed may be unread: that message goes again.
  EXPECT_LE(backlog.confirmedThrough(), ids.size());
  EXPECT_GE(backlog.confirmedThrough() + 1, ids.size());
}

TEST(StompSenderChattyPeer, AFloodOfUnexpectedFramesIsLoggedOncePerConnection) {
  ScriptedPeer peer;
  peer.setScript({.flood = true});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 20; ++i) backlog.store();
  Lines lines;
  StompSender sender(testing::optionsFor(peer, Millis(20), Millis(200)), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(20));
  EXPECT_TRUE(sender.flush(Millis(10000)));
  // Long enough for thousands of frames.
  std::this_thread::sleep_for(Millis(500));
  sender.close(Millis(0));
  const int sessions = peer.logins();
  EXPECT_EQ(sessions, 1);
  EXPECT_EQ(lines.count("unexpected MESSAGE frame from the broker ignored"), sessions);
  EXPECT_EQ(lines.count("more unexpected frames from the broker ignored on that connection"),
            sessions);
  EXPECT_LE(static_cast<int>(lines.all().size()), 2 * sessions)
      << ::testing::PrintToString(lines.all());
  EXPECT_EQ(peer.ids().size(), 20u);
  EXPECT_EQ(backlog.confirmedThrough(), 20u);
}

TEST(StompSenderChattyPeer, ReceiptsRepeatedOrForMessagesNeverSentCountEachMessageOnce) {
  ScriptedPeer peer;
  peer.setScript({.false_receipts = true});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 20; ++i) backlog.store();
  Lines lines;
  // One message in flight at a time: a receipt for one not yet sent would otherwise be in flight.
  StompOptions options = testing::optionsFor(peer, Millis(20), Millis(200));
  options.max_unconfirmed = 1;
  StompSender sender(options, lines, &backlog);
  ASSERT_TRUE(peer.waitFor(20));
  EXPECT_TRUE(sender.flush(Millis(10000)));
  sender.close(Millis(0));
  std::vector<std::uint64_t> expected;
  for (std::uint64_t id = 1; id <= 20; ++id) expected.push_back(id);
  EXPECT_EQ(peer.ids(), expected);
  EXPECT_EQ(sender.counts().sent, 20u);
  EXPECT_EQ(backlog.confirmedThrough(), 20u);
  EXPECT_EQ(peer.logins(), 1);
  EXPECT_TRUE(lines.all().empty()) << ::testing::PrintToString(lines.all());
}

// The peer confirms the first of two messages and then answers nothing, heart-beats promised or
// not; the listener holds the I/O thread past both the heart-beat's and the receipt's deadline, as
// a stalled machine does. The silence is the cause named, not the receipt it withholds.
TEST(StompSenderChattyPeer, APeerThatFallsSilentIsNamedForItsSilence) {
  class StallingLines : public Lines {
   public:
    void counted(const SenderCounts& c) override {
      if (c.sent == 1 && !stalled_.exchange(true)) std::this_thread::sleep_for(Millis(1200));
    }

   private:
    std::atomic<bool> stalled_{false};
  };
  ScriptedPeer peer;
  peer.setScript({.heart_beat = "100,0", .hang_after = 1});
  peer.open();
  FakeBacklog backlog;  // both messages read at once, both in flight when the first is confirmed
  backlog.store();
  backlog.store();
  StallingLines lines;
  StompOptions options = testing::optionsFor(peer, Millis(20), Millis(200));
  options.heart_beat_receive = Millis(100);
  options.receipt_timeout = Millis(300);
  StompSender sender(options, lines, &backlog);
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (lines.count("no heart-beat") + lines.count("no receipt") == 0 && Clock::now() < until) {
    std::this_thread::sleep_for(Millis(5));
  }
  sender.close(Millis(0));
  EXPECT_EQ(lines.count("no receipt"), 0) << ::testing::PrintToString(lines.all());
  ASSERT_FALSE(lines.all().empty());
  EXPECT_EQ(
      lines.all().front(),
      "connection to the broker lost, reconnecting: no heart-beat from the broker for 200 ms");
}

}  // namespace
}  // namespace lumo::messaging
