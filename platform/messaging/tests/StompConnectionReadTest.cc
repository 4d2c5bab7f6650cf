// StompConnection::readSome against a loopback peer that sends more than the reader holds:
//  - a flood of small frames, queued far past one chunk: each call reads one chunk and leaves the
//    rest queued, so the whole flood, more than the reader's bound, is read frame by frame (a
//    readSome that read on to a short read once took in 16 MiB in one call and refused it);
//  - a frame that ends at the reader's bound with frames queued behind it is read, one octet
//    longer is refused.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "platform/messaging/StompConnection.h"
#include "platform/messaging/tests/LoopbackPeer.h"

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;
using testing::Peer;

constexpr std::size_t kChunk = 65536;  // what one readSome reads at most
const std::string kReceipt = std::string("RECEIPT\nreceipt-id:r\n\n") + '\0';

// A peer that logs the client in and then sends `stream`, as fast as the client reads it.
Peer streaming(const std::string& stream) {
  return Peer([&stream](int fd, int, const std::atomic<bool>& done) {
    if (!testing::readFrame(fd, done)) return;
    testing::sendAll(fd, testing::connected("0,0"));
    testing::sendAll(fd, stream, done);
  });
}

std::unique_ptr<StompConnection> openTo(const Peer& peer) {
  StompOptions options;
  options.port = peer.port();
  options.login = "lumo";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  return StompConnection::open(options);
}

// The octets queued on `fd`, not yet read.
int queued(int fd) {
  int n = 0;
  ::ioctl(fd, FIONREAD, &n);
  return n;
}

// Takes every complete frame off the connection's reader; how many there were.
std::size_t takeFrames(StompConnection& c) {
  std::size_t n = 0;
  while (c.reader().next()) ++n;
  return n;
}

// Reads until `expected` frames came, the stream ended or broke, or nothing came for 10 s; the
// frames read.
std::size_t readFrames(StompConnection& c, std::size_t expected) {
  std::size_t n = takeFrames(c);
  while (n < expected) {
    pollfd p{c.fd(), POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) break;
    c.readSome();
    n += takeFrames(c);
  }
  return n;
}

TEST(StompConnectionRead, AFloodIsReadAChunkAtATimeAndWhole) {
  // 24 MiB of receipts: more than the reader's bound.
  const std::size_t frames = (std::size_t{24} << 20) / kReceipt.size();
  std::string flood;
  flood.reserve(frames * kReceipt.size());
  for (std::size_t i = 0; i < frames; ++i) flood += kReceipt;
  const Peer peer = streaming(flood);
  const auto c = openTo(peer);
  std::size_t read = takeFrames(*c);  // what came with CONNECTED

  // The flood made to show at once: more than a chunk queued before the client reads again. A
  // receive buffer of its own (the system's first one holds some 128 KiB in all) lets it queue up
  // without the client reading.
  const int buffer = 8 * kChunk;
  ::setsockopt(c->fd(), SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (queued(c->fd()) < static_cast<int>(2 * kChunk) && Clock::now() < until) {
    std::this_thread::sleep_for(Millis(5));
  }
  ASSERT_GE(queued(c->fd()), static_cast<int>(2 * kChunk)) << "the peer's flood never queued up";
  ASSERT_NO_THROW(c->readSome());
  const std::size_t taken = takeFrames(*c);
  EXPECT_LE(taken * kReceipt.size(), kChunk + kReceipt.size()) << "more than one chunk read";
  EXPECT_GT(queued(c->fd()), 0) << "nothing left queued for flow control to hold back";
  read += taken;

  EXPECT_NO_THROW(read += readFrames(*c, frames - read));
  EXPECT_EQ(read, frames);
}

TEST(StompConnectionRead, OnlyAFrameLongerThanTheBoundIsRefused) {
  struct Case {
    const char* name;
    std::size_t frame;  // octets, NUL included
    bool refused;
  } cases[] = {
      {"a frame that ends at the bound", StompFrameReader::kMaxUnreadBytes, false},
      {"a frame one octet longer", StompFrameReader::kMaxUnreadBytes + 1, true},
  };
  // 256 KiB of small frames queued behind the large one.
  const std::size_t behind = 10000;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without content-length: only the octets waiting bound it.
    std::string stream = "ERROR\n\n";
    stream.append(c.frame - stream.size() - 1, 'x') += '\0';
    for (std::size_t i = 0; i < behind; ++i) stream += kReceipt;
    const Peer peer = streaming(stream);
    const auto connection = openTo(peer);
    if (c.refused) {
      try {
        readFrames(*connection, 1 + behind);
        ADD_FAILURE() << "not refused";
      } catch (const StompProtocolError& e) {
        EXPECT_NE(std::string(e.what()).find("more than 16777216 octets unread"), std::string::npos)
            << e.what();
      }
      continue;
    }
    std::size_t read = 0;
    EXPECT_NO_THROW(read = readFrames(*connection, 1 + behind));
    EXPECT_EQ(read, 1 + behind);
  }
}

}  // namespace
}  // namespace lumo::messaging
