// The sender closed from two threads: two close() calls at once both end, the I/O thread joined
// once (the second close once joined it again and hung); a flush() waiting when another thread's
// close() takes what is held says that not everything was confirmed.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/tests/ScriptedPeer.h"

namespace lumo::messaging {
namespace {

using testing::FakeBacklog;
using testing::Lines;
using testing::ScriptedPeer;

// Generous: a close of a sender whose broker is down takes milliseconds.
constexpr std::chrono::seconds kCloseBound(10);

TEST(StompSenderClose, TwoClosesAtOnceBothEnd) {
  // Held on the heap and leaked when a close hangs: the hung thread still uses them.
  auto peer = std::make_unique<ScriptedPeer>();  // never listening: the broker's port is closed
  auto lines = std::make_unique<Lines>();
  auto sender =
      std::make_unique<StompSender>(testing::optionsFor(*peer, Millis(20), Millis(200)), *lines);
  ASSERT_TRUE(sender->send("<m1/>"));
  std::packaged_task<void()> first([&] { sender->close(Millis(2000)); });
  std::packaged_task<void()> second([&] {
    std::this_thread::sleep_for(Millis(50));
    sender->close(Millis(0));
  });
  auto first_done = first.get_future();
  auto second_done = second.get_future();
  std::thread a(std::move(first));
  std::thread b(std::move(second));
  const bool ended = first_done.wait_for(kCloseBound) == std::future_status::ready &&
                     second_done.wait_for(kCloseBound) == std::future_status::ready;
  if (!ended) {
    ADD_FAILURE() << "two closes at once did not end";
    a.detach();
    b.detach();
    (void)sender.release();
    (void)lines.release();
    (void)peer.release();
    return;
  }
  a.join();
  b.join();
  EXPECT_EQ(sender->counts().lost, 1u);
  EXPECT_EQ(lines->count("message lost (5 bytes, \"<m1/>\")"), 1)
      << ::testing::PrintToString(lines->all());
  sender->close(Millis(0));  // and a third, after both
  EXPECT_EQ(lines->count("message lost"), 1);
}

// A flush under way while another thread closes the sender with a message unconfirmed (lost, or
// with a backlog left stored for the next start): the flush once said every message was confirmed.
TEST(StompSenderClose, AFlushDuringACloseThatLeavesAMessageUnconfirmedIsFalse) {
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored message" : "message given");
    ScriptedPeer peer;  // never listening
    FakeBacklog backlog;
    Lines lines;
    StompSender sender(testing::optionsFor(peer, Millis(20), Millis(200)), lines,
                       stored ? &backlog : nullptr);
    if (stored) backlog.store();
    ASSERT_TRUE(sender.send("<m1/>"));
    auto flushed = std::async(std::launch::async, [&] { return sender.flush(Millis(20000)); });
    std::this_thread::sleep_for(Millis(100));
    sender.close(Millis(0));
    ASSERT_EQ(flushed.wait_for(kCloseBound), std::future_status::ready);
    EXPECT_FALSE(flushed.get());
    EXPECT_EQ(sender.counts().sent, 0u);
    EXPECT_FALSE(sender.flush(Millis(0)));
  }
}

}  // namespace
}  // namespace lumo::messaging
