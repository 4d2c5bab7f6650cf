// The login exchange (STOMP 1.2):
//   CONNECT                      CONNECTED
//   accept-version:1.2           version:1.2
//   host:<virtual host>          heart-beat:<sx>,<sy>
//   login:<login>                ...
//   passcode:<passcode>
//   heart-beat:<cx>,<cy>
// or an ERROR frame whose message header (and body) says why the login was refused. Heart-beats:
// this side sends every max(cx, sy) ms when both are non-zero, the broker every max(sx, cy), each
// within a day (agreeHeartBeats).
// The logout: DISCONNECT with receipt:disconnect, answered by RECEIPT with receipt-id:disconnect
// once the broker has handled every frame before it.
#include "platform/messaging/StompConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace lumo::messaging {
namespace {

using Clock = std::chrono::steady_clock;

std::string address(const StompOptions& o) { return o.host + ":" + std::to_string(o.port); }

int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

enum class Waited { kReady, kTimedOut, kStopping };

// Waits for `events` on `fd` until `deadline`, or until `cancel` says stop. A wake of `cancel`'s
// descriptor is read off whatever it was for: one left unread would end every poll at once, and the
// login's wait would spin.
Waited waitFor(int fd, short events, Clock::time_point deadline, const StompCancel& cancel = {}) {
  pollfd p[2] = {{fd, events, 0}, {cancel.wake_fd, POLLIN, 0}};
  const nfds_t watched = cancel.wake_fd >= 0 ? 2 : 1;
  for (;;) {
    const int n = ::poll(p, watched, remainingMs(deadline));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Waited::kTimedOut;
    if (watched == 2 && (p[1].revents & POLLIN) != 0) {
      std::uint64_t wakes;
      (void)!::read(cancel.wake_fd, &wakes, sizeof wakes);
      if (cancel.stopping()) return Waited::kStopping;
    }
    if (p[0].revents != 0) return Waited::kReady;
  }
}

// One value of a heart-beat header: decimal digits, saturated at the largest uint64; nothing for
// anything else.
std::optional<std::uint64_t> heartBeatValue(std::string_view text) {
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || end != text.data() + text.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
  if (ec != std::errc()) return std::nullopt;
  return n;
}

// One of the options' intervals, within 0 and kLongestInterval.
Millis bounded(Millis mine) { return std::clamp(mine, Millis(0), kLongestInterval); }

}  // namespace

HeartBeats agreeHeartBeats(const StompOptions& options, const std::optional<std::string>& header) {
  std::uint64_t sx = 0, sy = 0;
  if (header) {
    const std::size_t comma = header->find(',');
    const std::string_view text(*header);
    const auto x = heartBeatValue(text.substr(0, comma));
    const auto y =
        comma == std::string::npos ? std::nullopt : heartBeatValue(text.substr(comma + 1));
    if (x && y) {
      sx = *x;
      sy = *y;
    }
  }
  const auto limit = static_cast<std::uint64_t>(kLongestInterval.count());
  const Millis cx = bounded(options.heart_beat_send);
  const Millis cy = bounded(options.heart_beat_receive);
  HeartBeats agreed;
  if (cx.count() > 0 && sy > 0) {
    agreed.send = std::max(cx, Millis(static_cast<Millis::rep>(std::min(sy, limit))));
  }
  if (cy.count() > 0 && sx > 0 && sx <= limit) {
    agreed.receive = std::max(cy, Millis(static_cast<Millis::rep>(sx)));
  }
  return agreed;
}

std::unique_ptr<StompConnection> StompConnection::open(const StompOptions& options,
                                                       const StompCancel& cancel) {
  const auto deadline = Clock::now() + options.connect_timeout;
  const std::string where = "broker " + address(options);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc =
      ::getaddrinfo(options.host.c_str(), std::to_string(options.port).c_str(), &hints, &found);
  if (rc != 0) {
    throw StompConnectError(where + " not found: " + ::gai_strerror(rc), false);
  }
  std::unique_ptr<StompConnection> c(new StompConnection());
  std::string why = "no address";
  bool stopping = false;
  for (addrinfo* a = found; a != nullptr && !stopping; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    const Waited connected = waitFor(fd, POLLOUT, deadline, cancel);
    if (connected != Waited::kReady) {
      stopping = connected == Waited::kStopping;
      why = "no answer within " + std::to_string(options.connect_timeout.count()) + " ms";
      ::close(fd);
      continue;
    }
    int error = 0;
    socklen_t len = sizeof error;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
    if (error != 0) {
      why = std::strerror(error);
      ::close(fd);
      continue;
    }
    c->fd_ = fd;
    break;
  }
  ::freeaddrinfo(found);
  const std::string given_up = where + " not logged in: given up at a stop";
  if (stopping) throw StompOpenCancelled(given_up);
  if (c->fd_ < 0) throw StompConnectError(where + " cannot be reached: " + why, false);
  const int one = 1;
  ::setsockopt(c->fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  StompFrame connect{"CONNECT",
                     {{"accept-version", "1.2"},
                      {"host", options.virtual_host.empty() ? options.host : options.virtual_host},
                      {"login", options.login},
                      {"passcode", options.passcode},
                      {"heart-beat", std::to_string(options.heart_beat_send.count()) + "," +
                                         std::to_string(options.heart_beat_receive.count())}},
                     ""};
  std::string out;
  appendFrame(out, connect);
  // Whether `events` came on the connection before the deadline.
  auto ready = [&](short events) {
    const Waited waited = waitFor(c->fd_, events, deadline, cancel);
    if (waited == Waited::kStopping) throw StompOpenCancelled(given_up);
    return waited == Waited::kReady;
  };
  try {
    while (!out.empty()) {
      if (!ready(POLLOUT)) throw StompIoError("time-out sending CONNECT");
      c->writeSome(out);
    }
    for (;;) {
      if (auto frame = c->reader_.next()) {
        if (frame->command == "CONNECTED") {
          const HeartBeats agreed = agreeHeartBeats(options, frame->header("heart-beat"));
          c->send_interval_ = agreed.send;
          c->receive_interval_ = agreed.receive;
          return c;
        }
        if (frame->command == "ERROR") {
          std::string reason = frame->header("message").value_or("");
          if (reason.empty()) reason = frame->body;
          throw StompConnectError(
              where + " refused the login of '" + options.login + "': " + reason, true);
        }
        throw StompIoError("unexpected " + frame->command + " frame in answer to CONNECT");
      }
      if (!ready(POLLIN)) {
        throw StompIoError("no answer to CONNECT within " +
                           std::to_string(options.connect_timeout.count()) + " ms");
      }
      c->readSome();
    }
  } catch (const StompIoError& e) {
    throw StompConnectError(where + " did not log in: " + e.what(), false);
  } catch (const StompProtocolError& e) {
    throw StompConnectError(where + " did not log in: " + e.what(), false);
  }
}

void StompConnection::disconnect(std::string& pending, Millis wait) {
  const auto deadline = Clock::now() + wait;
  appendFrame(pending, StompFrame{"DISCONNECT", {{"receipt", "disconnect"}}, ""});
  try {
    while (!pending.empty()) {
      if (waitFor(fd_, POLLOUT, deadline) != Waited::kReady) return;
      writeSome(pending);
    }
    for (;;) {
      while (auto frame = reader_.next()) {
        if (frame->command == "RECEIPT" && frame->header("receipt-id") == "disconnect") return;
      }
      if (waitFor(fd_, POLLIN, deadline) != Waited::kReady) return;
      readSome();
    }
  } catch (const std::exception&) {
    // Closed or broken: the connection is done with either way.
  }
}

StompConnection::~StompConnection() {
  if (fd_ >= 0) ::close(fd_);
}

void StompConnection::writeSome(std::string& out) {
  std::size_t written = 0;
  while (written < out.size()) {
    const ssize_t n =
        ::send(fd_, out.data() + written, out.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    throw StompIoError(std::string("write failed: ") + std::strerror(errno));
  }
  out.erase(0, written);
}

void StompConnection::readSome() {
  // One chunk per call, the caller taking the frames off between calls: a peer that keeps more
  // queued than a chunk (a flood of small frames) once had all of it read in one call, past the
  // reader's bound, and the session ended as if one frame were too large. What stays queued holds
  // the peer back through TCP's flow control. Reading no more than the reader's room lets a frame
  // that ends at the bound be read with others queued behind it; with no room left, the one octet
  // more is refused: the frame being read is longer than the bound.
  char chunk[65536];
  const std::size_t room = reader_.room();
  const std::size_t want = room == 0 ? 1 : std::min(sizeof chunk, room);
  for (;;) {
    const ssize_t n = ::recv(fd_, chunk, want, MSG_DONTWAIT);
    if (n > 0) {
      reader_.feed(std::string_view(chunk, static_cast<std::size_t>(n)));
      return;
    }
    if (n == 0) throw StompIoError("the broker closed the connection");
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    throw StompIoError(std::string("read failed: ") + std::strerror(errno));
  }
}

}  // namespace lumo::messaging
