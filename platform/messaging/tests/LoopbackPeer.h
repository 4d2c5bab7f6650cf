// Test helpers for a broker stand-in on loopback whose every connection a test scripts: a thread
// that accepts them one at a time, and the few frame operations such a script needs.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace lumo::messaging::testing {

// Reads one frame of the client's from `fd`: its text up to the NUL, without the heart-beat EOLs
// before it. Nothing at the end of the stream or once `done`.
inline std::optional<std::string> readFrame(int fd, const std::atomic<bool>& done) {
  std::string frame;
  char c;
  while (!done) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    if (::recv(fd, &c, 1, 0) != 1) return std::nullopt;
    if (c == '\0') return frame;
    if (!frame.empty() || c != '\n') frame += c;
  }
  return std::nullopt;
}

inline void sendAll(int fd, const std::string& bytes) {
  ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

// Writes all of `bytes` to `fd`, waiting while the client reads nothing; false when the client
// hung up or `done` was set first.
inline bool sendAll(int fd, std::string_view bytes, const std::atomic<bool>& done) {
  while (!bytes.empty() && !done) {
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 20) <= 0) continue;
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) bytes.remove_prefix(static_cast<std::size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
  }
  return bytes.empty();
}

inline std::string connected(const std::string& heart_beat) {
  return "CONNECTED\nversion:1.2\nheart-beat:" + heart_beat + "\n\n" + '\0';
}

// A broker stand-in on a loopback port that serves one connection at a time, in a thread of its
// own, with serve(fd, n, done): n counts the connections from 1, and done is set when the peer
// is destroyed. A connection stays open after serve returns, until the peer is destroyed.
class Peer {
 public:
  using Serve = std::function<void(int fd, int n, const std::atomic<bool>& done)>;

  explicit Peer(Serve serve) : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no loopback port");
    }
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~Peer() {
    done_ = true;
    thread_.join();
    ::close(listener_);
  }
  int port() const { return port_; }

 private:
  void run() {
    std::vector<int> open;
    int n = 0;
    while (!done_) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      open.push_back(fd);
      serve_(fd, ++n, done_);
    }
    for (int fd : open) ::close(fd);
  }

  Serve serve_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace lumo::messaging::testing
