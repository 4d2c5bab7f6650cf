// The sender's buffer: when it is full, the order messages leave in, and what a new connection
// resends.
#include <gtest/gtest.h>

#include "platform/messaging/SendBuffer.h"

namespace lumo::messaging {
namespace {

std::vector<std::uint64_t> sendAll(SendBuffer& b) {
  std::vector<std::uint64_t> ids;
  while (b.hasUnsent()) ids.push_back(b.takeUnsent().id);
  return ids;
}

TEST(SendBufferTest, IsFullAtItsCapacitySentOrNotAndStillTakesMore) {
  SendBuffer b(3);
  EXPECT_EQ(b.push("a"), 1u);
  EXPECT_EQ(b.push("b"), 2u);
  b.takeUnsent();  // in flight still counts
  EXPECT_EQ(b.push("c"), 3u);
  EXPECT_TRUE(b.full());
  EXPECT_EQ(b.push("d"), 4u);  // while the broker is down nothing is refused
  EXPECT_EQ(b.size(), 4u);
  EXPECT_TRUE(b.confirm(1));
  EXPECT_TRUE(b.full());
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{2, 3, 4}));
  for (std::uint64_t id : {2, 3}) EXPECT_TRUE(b.confirm(id));
  EXPECT_FALSE(b.full());
}

TEST(SendBufferTest, ConfirmationsFreeRoomOnlyForMessagesInFlight) {
  SendBuffer b(10);
  for (const char* m : {"a", "b", "c"}) b.push(m);
  EXPECT_FALSE(b.confirm(1));  // not sent yet
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{1, 2, 3}));
  EXPECT_EQ(b.inFlight(), 3u);
  EXPECT_TRUE(b.confirm(2));   // out of order
  EXPECT_FALSE(b.confirm(2));  // twice
  EXPECT_FALSE(b.confirm(99));
  EXPECT_EQ(b.size(), 2u);
  EXPECT_EQ(b.oldestInFlight(), 1u);
  EXPECT_TRUE(b.confirm(1));
  EXPECT_EQ(b.oldestInFlight(), 3u);
  EXPECT_EQ(*b.find(3), "c");
  EXPECT_EQ(b.find(2), nullptr);
}

TEST(SendBufferTest, RewindResendsEveryUnconfirmedMessageOnceInOrder) {
  SendBuffer b(10);
  for (const char* m : {"a", "b", "c", "d", "e"}) b.push(m);
  b.takeUnsent();
  b.takeUnsent();
  b.takeUnsent();
  b.confirm(2);  // 1 and 3 lost their receipts with the connection; 4 and 5 never went out
  b.rewind();
  EXPECT_EQ(b.inFlight(), 0u);
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{1, 3, 4, 5}));
  for (std::uint64_t id : {1, 3, 4, 5}) EXPECT_TRUE(b.confirm(id));
  EXPECT_TRUE(b.empty());
}

TEST(SendBufferTest, TakeAllEmptiesTheBufferOfWhatIsUnconfirmed) {
  SendBuffer b(4);
  for (const char* m : {"a", "b", "c"}) b.push(m);
  b.takeUnsent();
  b.takeUnsent();
  b.confirm(2);
  const auto left = b.takeAll();
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(left[0].body, "a");
  EXPECT_EQ(left[1].body, "c");
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.hasUnsent());
  EXPECT_EQ(b.push("d"), 4u);  // ids go on
}

// A stored message counts as done with only once every one before it is: the key recorded for a
// restart never passes a message still unconfirmed.
TEST(SendBufferTest, TheSettledKeyStopsAtTheOldestUnconfirmedMessage) {
  SendBuffer b(10);
  for (std::uint64_t key : {11, 12, 15}) b.push("m", key);
  sendAll(b);
  EXPECT_EQ(b.settledKey(), 0u);
  EXPECT_TRUE(b.confirm(2));  // key 12, while 11 is unconfirmed
  EXPECT_EQ(b.settledKey(), 0u);
  b.rewind();
  sendAll(b);
  EXPECT_TRUE(b.confirm(1));
  EXPECT_EQ(b.settledKey(), 12u);
  EXPECT_TRUE(b.confirm(3));
  EXPECT_EQ(b.settledKey(), 15u);
}

// A message the broker refused is held but not sent while it is set aside; released, it goes out
// before the unsent ones; the key recorded for a restart passes it only once it left the buffer.
TEST(SendBufferTest, AMessageSetAsideIsHeldUntilReleased) {
  SendBuffer b(10);
  for (std::uint64_t key : {11, 12, 13, 14}) b.push("m", key);
  b.takeUnsent();
  b.takeUnsent();
  EXPECT_TRUE(b.confirm(1));
  EXPECT_TRUE(b.setAside(2));
  EXPECT_FALSE(b.setAside(2));
  EXPECT_FALSE(b.confirm(2));
  EXPECT_EQ(b.find(2), nullptr);
  EXPECT_EQ(b.size(), 3u);
  EXPECT_EQ(b.inFlight(), 0u);
  b.rewind();  // a new connection: 2 stays aside
  EXPECT_EQ(b.asideIds(), std::vector<std::uint64_t>{2});
  EXPECT_EQ(b.takeUnsent().id, 3u);
  b.releaseAll();
  EXPECT_EQ(b.aside(), 0u);
  EXPECT_TRUE(b.asideIds().empty());
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{2, 4}));
  EXPECT_TRUE(b.confirm(3));
  EXPECT_TRUE(b.confirm(4));
  EXPECT_EQ(b.settledKey(), 11u);
  EXPECT_TRUE(b.confirm(2));  // given up after a refusal, it leaves as a confirmed one does
  EXPECT_EQ(b.settledKey(), 14u);
  EXPECT_TRUE(b.empty());
  EXPECT_FALSE(b.hasUnsent());
}

// A message the broker refuses every time must not keep the next one out of a small window: set
// aside, it takes no room, up to the capacity's worth of such messages; past that they fill the
// buffer as any other, so that it holds at most twice its capacity.
TEST(SendBufferTest, MessagesSetAsideTakeNoRoomUpToTheCapacity) {
  SendBuffer b(2);
  for (const char* m : {"p1", "p2"}) b.push(m);
  EXPECT_TRUE(b.full());
  sendAll(b);
  EXPECT_TRUE(b.setAside(1));
  EXPECT_EQ(b.room(), 1u);
  EXPECT_TRUE(b.setAside(2));
  EXPECT_EQ(b.room(), 2u);
  for (const char* m : {"p3", "m4"}) b.push(m);
  EXPECT_TRUE(b.full());
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{3, 4}));
  EXPECT_TRUE(b.setAside(3));  // three set aside, one past the capacity
  EXPECT_EQ(b.room(), 0u);
  EXPECT_TRUE(b.confirm(4));
  EXPECT_EQ(b.room(), 1u);
  b.releaseAll();  // a confirmation offers them again: they fill the buffer as they are sent
  EXPECT_EQ(b.room(), 0u);
  EXPECT_EQ(sendAll(b), (std::vector<std::uint64_t>{1, 2, 3}));
  // Closing takes them out with the rest: no message is left set aside.
  EXPECT_TRUE(b.setAside(2));
  EXPECT_EQ(b.takeAll().size(), 3u);
  EXPECT_EQ(b.aside(), 0u);
  EXPECT_TRUE(b.asideIds().empty());
  EXPECT_EQ(b.room(), 2u);
}

}  // namespace
}  // namespace lumo::messaging
