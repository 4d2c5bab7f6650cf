// What the sender says of an outage, against scripted peers on loopback: one line when it starts
// and one more for each cause it learns only later (a refused login, a destination that refuses
// messages), never a line per connection of the same cause.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/tests/ScriptedPeer.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FakeBacklog;
using testing::Lines;
using testing::ScriptedPeer;

// Waits (at most 10 s) until `done` holds; whether it does.
template <typename Done>
bool waitUntil(Done done) {
  const auto until = Clock::now() + std::chrono::seconds(10);
  while (!done() && Clock::now() < until) std::this_thread::sleep_for(Millis(5));
  return done();
}

// A broker that closes every connection at the first SEND and refuses every other login: the
// outage is said when it starts and the refused login once, not once per refused login.
TEST(StompSenderOutageLines, ALoginRefusedAgainWithinOneOutageIsSaidOnce) {
  ScriptedPeer peer;
  peer.setScript({.refuse_every_other_login = true, .close_at_send = true});
  peer.open();
  FakeBacklog backlog;
  for (int i = 0; i < 3; ++i) backlog.store();
  Lines lines;
  StompSender sender(testing::optionsFor(peer, Millis(20), Millis(100)), lines, &backlog);
  ASSERT_TRUE(waitUntil([&] { return peer.logins() >= 10; }));
  sender.close(Millis(0));
  EXPECT_EQ(lines.count("broker unavailable, 3 messages held for retry: "), 2)
      << ::testing::PrintToString(lines.all());
  EXPECT_EQ(lines.count("held for retry: broker 127.0.0.1:" + std::to_string(peer.port()) +
                        " refused the login of 'lumo': " + ScriptedPeer::kLoginRefusal),
            1)
      << ::testing::PrintToString(lines.all());
}

// An outage that began for another reason (a broker down, one that falls silent) and goes on as a
// destination that refuses every message: the refusal is said once, when it is first the cause.
TEST(StompSenderOutageLines, ADestinationThatRefusesIsSaidWhenTheOutageBeganOtherwise) {
  struct Case {
    const char* name;
    bool silent_first;  // the peer takes the login and answers no SEND; else it is down
  };
  for (const Case c : {Case{"broker down first", false}, Case{"silent broker first", true}}) {
    SCOPED_TRACE(c.name);
    ScriptedPeer peer;
    if (c.silent_first) {
      peer.setScript({.hang_after = 1});
      peer.open();
    }
    FakeBacklog backlog;
    for (int i = 0; i < 3; ++i) backlog.store();
    Lines lines;
    StompOptions options = testing::optionsFor(peer, Millis(20), Millis(100));
    options.receipt_timeout = Millis(300);
    StompSender sender(options, lines, &backlog);
    ASSERT_TRUE(waitUntil([&] { return lines.count("broker unavailable") > 0; }));
    peer.setScript({.refuse_all = true});
    if (!c.silent_first) peer.open();
    ASSERT_TRUE(waitUntil([&] { return peer.refusals() >= 4; }));
    sender.close(Millis(0));
    EXPECT_EQ(lines.count(std::string("held for retry: the destination refuses messages: ") +
                          ScriptedPeer::kRefusal),
              1)
        << ::testing::PrintToString(lines.all());
    EXPECT_EQ(lines.count("broker reachable again"), 0) << ::testing::PrintToString(lines.all());
  }
}

}  // namespace
}  // namespace lumo::messaging
