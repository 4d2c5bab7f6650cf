// StompConnection::open with a cancel descriptor against a loopback peer that answers the login
// late: a stop during the login ends the open at once with StompOpenCancelled, and wakes that are
// not a stop (a message given meanwhile) are read off and the login goes on, asking no more than
// once a wake (a wake left readable once made every wait of the login return at once).
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "platform/messaging/StompConnection.h"
#include "platform/messaging/tests/LoopbackPeer.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Peer;

// A peer that reads the CONNECT and answers it `late`, or not at all before it is destroyed.
Peer answeringLate(Millis late) {
  return Peer([late](int fd, int, const std::atomic<bool>& done) {
    if (!testing::readFrame(fd, done)) return;
    const auto until = Clock::now() + late;
    while (!done && Clock::now() < until) std::this_thread::sleep_for(Millis(10));
    if (!done) testing::sendAll(fd, testing::connected("0,0"));
  });
}

StompOptions optionsFor(const Peer& peer) {
  StompOptions options;
  options.port = peer.port();
  options.login = "lumo";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  options.connect_timeout = Millis(30000);  // never what ends a wait here
  return options;
}

// An eventfd woken as the sender's is; closed with the test.
class Wake {
 public:
  Wake() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Wake() { ::close(fd_); }
  int fd() const { return fd_; }
  void wake() const {
    const std::uint64_t one = 1;
    (void)!::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

TEST(StompConnectionCancel, AStopDuringALateLoginEndsTheOpenAtOnce) {
  Peer peer = answeringLate(Millis(60000));
  Wake wake;
  std::atomic<bool> stop{false};
  const StompCancel cancel{wake.fd(), [&stop] { return stop.load(); }};
  std::thread stopper([&] {
    std::this_thread::sleep_for(Millis(200));  // the CONNECT is out by then, or soon after
    stop = true;
    wake.wake();
  });
  const auto started = Clock::now();
  EXPECT_THROW(StompConnection::open(optionsFor(peer), cancel), StompOpenCancelled);
  stopper.join();
  // A login answered a minute late, with a time-out of half a minute: the stop ended the wait.
  EXPECT_LT(Clock::now() - started, Millis(5000));
}

TEST(StompConnectionCancel, WakesThatAreNotAStopLeaveTheLoginWaiting) {
  constexpr Millis kLate(500);
  Peer peer = answeringLate(kLate);
  Wake wake;
  std::atomic<int> asked{0};
  const StompCancel cancel{wake.fd(), [&asked] {
                             ++asked;
                             return false;
                           }};
  wake.wake();  // given before the open: seen at its first wait
  std::thread sender([&] {
    std::this_thread::sleep_for(kLate / 2);
    wake.wake();
  });
  const auto started = Clock::now();
  std::unique_ptr<StompConnection> c;
  EXPECT_NO_THROW(c = StompConnection::open(optionsFor(peer), cancel));
  sender.join();
  EXPECT_NE(c, nullptr);
  EXPECT_GE(Clock::now() - started, kLate);  // the answer, not a wake, ended the wait
  EXPECT_GE(asked.load(), 1);
  EXPECT_LE(asked.load(), 2);  // once a wake: the wait did not spin on one left readable
}

}  // namespace
}  // namespace lumo::messaging
