// The sender over a backlog of stored messages, against a scripted peer on loopback that confirms
// every SEND: during an outage it holds a window of the backlog only, and reads the rest back in
// order of id once the peer listens; a sender started again begins after the recorded
// confirmation; a backlog that fails is logged once and read again.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <numeric>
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

StompOptions optionsFor(const ScriptedPeer& peer, std::size_t window) {
  StompOptions options = testing::optionsFor(peer, Millis(10), Millis(50));
  options.buffer_messages = window;
  return options;
}

std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> ids(to - from + 1);
  std::iota(ids.begin(), ids.end(), from);
  return ids;
}

// Waits (at most 10 s) until `done` holds.
bool eventually(const std::function<bool()>& done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

TEST(StompSenderBacklog, AnOutageHoldsTheWindowOnlyAndTheRestIsReadBackInOrder) {
  constexpr std::size_t kWindow = 5;
  ScriptedPeer peer;
  FakeBacklog backlog;
  for (int i = 0; i < 60; ++i) backlog.store();  // stored before the start
  Lines lines;
  StompSender sender(optionsFor(peer, kWindow), lines, &backlog);
  ASSERT_TRUE(eventually([&] { return sender.counts().buffered == kWindow; }));
  std::size_t most_held = 0;
  for (int i = 0; i < 40; ++i) {  // stored during the outage
    backlog.store();
    ASSERT_TRUE(sender.send("ignored: the backlog's row is sent"));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    most_held = std::max<std::size_t>(most_held, sender.counts().buffered);
  }
  EXPECT_EQ(most_held, kWindow);
  peer.open();
  ASSERT_TRUE(peer.waitFor(100));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  sender.close(Millis(0));
  EXPECT_EQ(peer.ids(), range(1, 100));
  EXPECT_EQ(backlog.confirmedThrough(), 100u);
  EXPECT_EQ(sender.counts().sent, 100u);
  EXPECT_EQ(sender.counts().lost, 0u);
  EXPECT_EQ(lines.count("broker unavailable"), 1);
  EXPECT_EQ(lines.count("broker reachable again, sending the 5 messages held"), 1);
}

TEST(StompSenderBacklog, RowsStoredWhileSendingFollowInOrder) {
  ScriptedPeer peer;
  peer.open();
  FakeBacklog backlog;
  Lines lines;
  StompSender sender(optionsFor(peer, 3), lines, &backlog);
  for (int burst = 0; burst < 20; ++burst) {
    for (int i = 0; i < 10; ++i) {
      backlog.store();
      sender.send("");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(peer.waitFor(200));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  EXPECT_EQ(peer.ids(), range(1, 200));
}

TEST(StompSenderBacklog, AStopDuringAnOutageLosesNothingAndTheNextStartResumes) {
  ScriptedPeer peer;
  FakeBacklog backlog(12);  // an earlier run confirmed 1..12
  for (int i = 0; i < 30; ++i) backlog.store();
  Lines lines;
  {
    StompSender stopped(optionsFor(peer, 4), lines, &backlog);
    ASSERT_TRUE(eventually([&] { return stopped.counts().buffered == 4; }));
    stopped.close(Millis(0));
    EXPECT_EQ(stopped.counts().lost, 0u);
    EXPECT_EQ(stopped.counts().buffered, 0u);
  }
  EXPECT_EQ(lines.count("the messages stored after id 12 are sent at the next start"), 1);
  EXPECT_EQ(backlog.confirmedThrough(), 12u);
  peer.open();
  StompSender started(optionsFor(peer, 4), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(18));
  EXPECT_TRUE(started.flush(Millis(5000)));
  started.close(Millis(0));
  EXPECT_EQ(peer.ids(), range(13, 30));
  EXPECT_EQ(backlog.confirmedThrough(), 30u);
}

TEST(StompSenderBacklog, AFailingStoreIsLoggedOnceAndReadAgain) {
  ScriptedPeer peer;
  peer.open();
  FakeBacklog backlog(0, 3);
  for (int i = 0; i < 10; ++i) backlog.store();
  Lines lines;
  StompSender sender(optionsFor(peer, 4), lines, &backlog);
  ASSERT_TRUE(peer.waitFor(10));
  EXPECT_TRUE(sender.flush(Millis(5000)));
  EXPECT_EQ(peer.ids(), range(1, 10));
  EXPECT_EQ(lines.count("reading the stored messages failed, retrying: database is locked"), 1);
  EXPECT_EQ(lines.count("stored messages can be read and recorded again"), 1);
}

}  // namespace
}  // namespace lumo::messaging
