#include "platform/runtime/toolkit/SocketSource.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

namespace FLQ {
namespace {

using Clock = std::chrono::steady_clock;
constexpr double kPollSeconds = 0.1;

double secondsSince(Clock::time_point since, Clock::time_point now) {
  return std::chrono::duration<double>(now - since).count();
}

}  // namespace

std::streamsize SocketSource::finish(End why) {
  if (status_->end == End::None) status_->end = why;
  return -1;
}

SocketSource::End SocketSource::waitReadable() {
  const Clock::time_point waiting_since = Clock::now();
  for (;;) {
    // Each wait lasts at most min(idle timeout, time left on the connection, shutdown grace left).
    // The deadlines are tested before bytes are looked for: a peer that sends faster than it is
    // polled always has one ready, so a deadline tested only when a wait comes back empty would
    // never be met.
    const double grace_left_s = grace_->secondsLeft();
    if (grace_left_s <= 0) return End::Shutdown;
    const Clock::time_point now = Clock::now();
    double wait_s = std::min(kPollSeconds, grace_left_s);
    if (limits_.max_connection_s > 0) {
      const double left_s = limits_.max_connection_s - secondsSince(started_, now);
      if (left_s <= 0) return End::TimeLimit;
      wait_s = std::min(wait_s, left_s);
    }
    if (limits_.idle_timeout_s > 0) {
      const double left_s = limits_.idle_timeout_s - secondsSince(waiting_since, now);
      if (left_s <= 0) return End::IdleTimeout;
      wait_s = std::min(wait_s, left_s);
    }
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::ceil(wait_s * 1000)));
    if (ready > 0) return End::None;
    if (ready < 0 && errno != EINTR) {
      status_->error = std::strerror(errno);
      return End::ReadError;
    }
  }
}

std::streamsize SocketSource::read(char* s, std::streamsize n) {
  if (status_->end != End::None) return -1;
  if (End why = waitReadable(); why != End::None) return finish(why);
  if (limits_.max_bytes > 0 && status_->bytes >= limits_.max_bytes) {
    // At the cap: a peer that closes now sent exactly the cap, one that sends more is cut off.
    char probe;
    ssize_t more = ::recv(fd_, &probe, 1, MSG_PEEK);
    return finish(more == 0 ? End::Closed : End::ByteCap);
  }
  if (limits_.max_bytes > 0) {
    n = static_cast<std::streamsize>(
        std::min<uint64>(static_cast<uint64>(n), limits_.max_bytes - status_->bytes));
  }
  for (;;) {
    ssize_t got = ::read(fd_, s, static_cast<std::size_t>(n));
    if (got > 0) {
      status_->bytes += static_cast<uint64>(got);
      return got;
    }
    if (got == 0) return finish(End::Closed);
    if (errno == EINTR) continue;
    status_->error = std::strerror(errno);
    return finish(End::ReadError);
  }
}

}  // namespace FLQ
