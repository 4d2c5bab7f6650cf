// The sender against scripted peers on loopback that break the protocol:
//  - a frame whose content-length is near 2^64, in answer to the first SEND: the sender drops that
//    connection and logs in again, and close() returns (a reader that wrapped the length returned
//    one frame for ever, at full CPU);
//  - a RECEIPT whose headers never end, sent to an idle sender: the sender drops that connection
//    as soon as the headers run past their bound (a reader that parsed the unfinished header
//    again on every read held a core for as long as the peer went on, and an idle sender has no
//    receipt time-out to end it);
//  - receipts followed by a broken frame in one read: the receipts are counted and reported
//    before the session ends (a batch that ended in a throw was never reported);
//  - a CONNECTED whose heart-beat intervals no duration holds: the session lives on and confirms
//    messages (2 * 2^63 - 1 ms once ended every session at once, "no heart-beat for -2 ms").
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/StompSender.h"
#include "platform/messaging/tests/LoopbackPeer.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;
using testing::connected;
using testing::Peer;
using testing::readFrame;
using testing::sendAll;

class Lines : public SenderListener {
 public:
  void log(bool, const std::string& text) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(text);
  }
  bool logged(const std::string& fragment) const {
    std::lock_guard lock(mutex_);
    for (const auto& l : lines_) {
      if (l.find(fragment) != std::string::npos) return true;
    }
    return false;
  }
  void counted(const SenderCounts& counts) override {
    std::lock_guard lock(mutex_);
    last_counts_ = counts;
  }
  // The counts last reported.
  SenderCounts lastCounts() const {
    std::lock_guard lock(mutex_);
    return last_counts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  SenderCounts last_counts_;
};

// The value of header `name` in a frame's text; empty when it has none.
std::string header(const std::string& frame, const std::string& name) {
  const auto at = frame.find("\n" + name + ":");
  if (at == std::string::npos) return "";
  const auto from = at + name.size() + 2;
  return frame.substr(from, frame.find('\n', from) - from);
}

// Whether the client hangs up `fd` within `wait`; what it sends meanwhile is read and dropped.
bool hangsUp(int fd, Millis wait) {
  const auto until = Clock::now() + wait;
  char chunk[4096];
  while (Clock::now() < until) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) > 0 && ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT) <= 0) return true;
  }
  return false;
}

// A sender's options for a peer on `port`: no heart-beats unless asked for.
StompOptions optionsFor(int port) {
  StompOptions options;
  options.port = port;
  options.login = "lumo";
  options.passcode = "secret";
  options.destination = "/queue/q";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  return options;
}

// Waits until `condition` holds, at most `wait`; whether it holds.
bool within(Millis wait, const std::function<bool()>& condition) {
  const auto until = Clock::now() + wait;
  while (!condition() && Clock::now() < until) {
    std::this_thread::sleep_for(Millis(10));
  }
  return condition();
}

TEST(StompSenderHostileFrame, AFrameWithAHugeContentLengthCostsTheConnectionOnly) {
  std::atomic<int> logins{0};
  std::atomic<bool> first_closed{false};
  // A RECEIPT first, so that the octet before the next frame is a NUL.
  const std::string hostile = std::string("RECEIPT\nreceipt-id:x\n\n") + '\0' +
                              "RECEIPT\ncontent-length:" + std::to_string(std::uint64_t(-1) - 45) +
                              "\n\nab" + '\0';
  Peer peer([&](int fd, int, const std::atomic<bool>& done) {
    if (!readFrame(fd, done)) return;
    sendAll(fd, connected("0,0"));
    if (++logins > 1 || !readFrame(fd, done)) return;  // the first SEND
    sendAll(fd, hostile);
    first_closed = hangsUp(fd, Millis(5000));
  });

  Lines lines;
  {
    StompSender sender(optionsFor(peer.port()), lines);
    ASSERT_TRUE(sender.send("<a/>"));
    within(Millis(10000), [&] { return logins >= 2; });
    EXPECT_TRUE(first_closed);
    EXPECT_EQ(logins, 2);
    EXPECT_TRUE(lines.logged("content-length")) << "no log line naming the broken frame";
    if (logins == 2) sender.close(Millis(0));
  }
}

TEST(StompSenderHostileFrame, AHeaderWithoutEndCostsTheConnectionOnly) {
  // The hostile broker's stream: RECEIPT, then 16 KiB of header lines every 10 ms, up to 15 MiB
  // (under the reader's 16 MiB of octets waiting).
  constexpr std::size_t kPiece = std::size_t{16} << 10;
  constexpr std::size_t kUpTo = std::size_t{15} << 20;
  std::string lines_piece;
  while (lines_piece.size() < kPiece) lines_piece += "a:b\n";
  std::atomic<bool> hung_up{false};
  std::atomic<std::int64_t> hung_up_after_ms{-1};
  std::atomic<std::size_t> header_sent{0};
  Peer peer([&](int fd, int n, const std::atomic<bool>& done) {
    if (!readFrame(fd, done)) return;
    sendAll(fd, connected("0,0"));
    if (n > 1) return;  // logged in again, and left alone
    const auto start = Clock::now();
    std::string out = "RECEIPT\n";  // then the header lines, a piece every 10 ms
    std::size_t sent = 0;
    while (!done && sent < kUpTo) {
      pollfd p{fd, POLLIN, 0};
      char c;
      if (::poll(&p, 1, 10) > 0 && ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0) {
        hung_up = true;
        break;
      }
      if (out.empty()) out = lines_piece;
      const ssize_t w = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        hung_up = true;
        break;
      }
      if (w > 0) {
        out.erase(0, static_cast<std::size_t>(w));  // a piece sent in part goes on next round
        sent += static_cast<std::size_t>(w);
        header_sent = sent;
      }
    }
    hung_up_after_ms = std::chrono::duration_cast<Millis>(Clock::now() - start).count();
  });

  Lines lines;
  StompSender sender(optionsFor(peer.port()), lines);  // nothing to send: no receipt time-out
  // The bound is 64 KiB: four pieces, some 40 ms. Five seconds is slack for a loaded machine; a
  // reader without the bound reads on for as long as the peer goes on (15 MiB: ten seconds).
  EXPECT_TRUE(within(Millis(5000), [&] { return hung_up.load(); }))
      << "still reading the header after " << header_sent << " octets";
  EXPECT_TRUE(within(Millis(1000), [&] {
    return lines.logged("the headers of a RECEIPT frame run past 65536 octets");
  })) << "no log line naming the endless header";
  RecordProperty("hung_up_after_ms", std::to_string(hung_up_after_ms));
  RecordProperty("header_octets_sent", std::to_string(header_sent));
  sender.close(Millis(0));
}

TEST(StompSenderHostileFrame, ReceiptsBeforeABrokenFrameAreCountedBeforeTheSessionEnds) {
  constexpr int kMessages = 3;
  std::atomic<int> logins{0};
  Peer peer([&](int fd, int, const std::atomic<bool>& done) {
    if (!readFrame(fd, done)) return;
    sendAll(fd, connected("0,0"));
    if (++logins > 1) return;
    // Every message confirmed, and a broken frame after them, in one write.
    std::string answer;
    for (int i = 0; i < kMessages; ++i) {
      const auto frame = readFrame(fd, done);
      if (!frame) return;
      answer += "RECEIPT\nreceipt-id:" + header(*frame, "receipt") + "\n\n" + '\0';
    }
    sendAll(fd, answer + "RECEIPT\nno colon\n\n" + '\0');
  });
  Lines listener;
  StompSender sender(optionsFor(peer.port()), listener);
  for (int i = 0; i < kMessages; ++i) ASSERT_TRUE(sender.send("<m" + std::to_string(i) + "/>"));
  // Logged in again: the broken frame ended the first session.
  ASSERT_TRUE(within(Millis(10000), [&] { return logins >= 2; }));
  EXPECT_TRUE(listener.logged("header line without a colon in a RECEIPT frame"));
  EXPECT_EQ(sender.counts().sent, static_cast<std::uint64_t>(kMessages));
  // Reported when they were taken, not only at the next batch or at close.
  EXPECT_EQ(listener.lastCounts().sent, static_cast<std::uint64_t>(kMessages));
  sender.close(Millis(0));
}

TEST(StompSenderHostileFrame, HeartBeatsNoDurationHoldsLeaveTheSessionAlive) {
  for (const char* heart_beat :
       {"9223372036854775807,9223372036854775807", "18446744073709551616,18446744073709551616"}) {
    SCOPED_TRACE(heart_beat);
    std::atomic<int> logins{0};
    Peer peer([&](int fd, int, const std::atomic<bool>& done) {
      if (!readFrame(fd, done)) return;
      ++logins;
      sendAll(fd, connected(heart_beat));
      // Every frame with a receipt (SEND, DISCONNECT) is confirmed.
      while (const auto frame = readFrame(fd, done)) {
        const std::string receipt = header(*frame, "receipt");
        if (!receipt.empty()) sendAll(fd, "RECEIPT\nreceipt-id:" + receipt + "\n\n" + '\0');
      }
    });
    Lines lines;
    StompOptions options = optionsFor(peer.port());
    // Heart-beats asked for both ways, so that the broker's values count.
    options.heart_beat_send = options.heart_beat_receive = Millis(1000);
    StompSender sender(options, lines);
    ASSERT_TRUE(sender.send("<a/>"));
    EXPECT_TRUE(sender.flush(Millis(5000)));
    EXPECT_EQ(sender.counts().sent, 1u);
    // A few rounds of the I/O thread (200 ms each at most) on the same session.
    std::this_thread::sleep_for(Millis(600));
    EXPECT_EQ(logins, 1);
    EXPECT_FALSE(lines.logged("heart-beat")) << "the session was ended for a missed heart-beat";
    EXPECT_FALSE(lines.logged("unavailable"));
    sender.close(Millis(0));
  }
}

}  // namespace
}  // namespace lumo::messaging
