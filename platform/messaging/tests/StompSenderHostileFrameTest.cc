// The sender against a scripted peer on loopback that answers the login and the first SEND with a
// frame whose content-length is near 2^64: the sender drops that connection and logs in again, and
// close() returns (a reader that wrapped the length returned one frame for ever, at full CPU).
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/StompSender.h"

namespace lumo::messaging {
namespace {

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

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Reads from `fd` until a NUL (the end of a frame of the client's) or the end of the stream.
bool readFrame(int fd) {
  char c;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 5000) <= 0 || ::recv(fd, &c, 1, 0) != 1) return false;
    if (c == '\0') return true;
  }
}

void sendAll(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

TEST(StompSenderHostileFrame, AFrameWithAHugeContentLengthCostsTheConnectionOnly) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);

  std::atomic<int> logins{0};
  std::atomic<bool> first_closed{false};
  std::atomic<bool> done{false};
  std::thread peer([&] {
    const std::string connected = std::string("CONNECTED\nversion:1.2\nheart-beat:0,0\n\n") + '\0';
    // A RECEIPT first, so that the octet before the next frame is a NUL.
    const std::string hostile =
        std::string("RECEIPT\nreceipt-id:x\n\n") + '\0' +
        "RECEIPT\ncontent-length:" + std::to_string(std::uint64_t(-1) - 45) + "\n\nab" + '\0';
    std::vector<int> open;
    while (!done) {
      pollfd p{listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      open.push_back(fd);
      if (!readFrame(fd)) continue;
      sendAll(fd, connected);
      if (++logins > 1 || !readFrame(fd)) continue;  // the first SEND
      sendAll(fd, hostile);
      // The client must hang up.
      char c;
      pollfd q{fd, POLLIN, 0};
      while (::poll(&q, 1, 5000) > 0 && ::recv(fd, &c, 1, 0) > 0) {
      }
      first_closed = true;
    }
    for (int fd : open) ::close(fd);
  });

  Lines lines;
  StompOptions options;
  options.port = ntohs(addr.sin_port);
  options.login = "lumo";
  options.passcode = "secret";
  options.destination = "/queue/q";
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  {
    StompSender sender(options, lines);
    ASSERT_TRUE(sender.send("<a/>"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (logins < 2 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(first_closed);
    EXPECT_EQ(logins, 2);
    EXPECT_TRUE(lines.logged("content-length")) << "no log line naming the broken frame";
    if (logins == 2) sender.close(Millis(0));
  }
  done = true;
  peer.join();
  ::close(listener);
}

}  // namespace
}  // namespace lumo::messaging
