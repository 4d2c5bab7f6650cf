#include "platform/runtime/toolkit/SocketSource.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace FLQ {
namespace {
constexpr int kPollMillis = 100;
}

std::streamsize SocketSource::finish(End why) {
  if (status_->end == End::None) status_->end = why;
  return -1;
}

SocketSource::End SocketSource::waitReadable() {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (pe_->getShutdownRequested()) return End::Shutdown;
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMillis);
    if (ready > 0) return End::None;
    if (ready < 0 && errno != EINTR) {
      status_->error = std::strerror(errno);
      return End::ReadError;
    }
    if (idle_timeout_s_ > 0 &&
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() >=
            idle_timeout_s_) {
      return End::IdleTimeout;
    }
  }
}

std::streamsize SocketSource::read(char* s, std::streamsize n) {
  if (status_->end != End::None) return -1;
  if (End why = waitReadable(); why != End::None) return finish(why);
  if (max_bytes_ > 0 && status_->bytes >= max_bytes_) {
    // At the cap: a peer that closes now sent exactly the cap, one that sends more is cut off.
    char probe;
    ssize_t more = ::recv(fd_, &probe, 1, MSG_PEEK);
    return finish(more == 0 ? End::Closed : End::ByteCap);
  }
  if (max_bytes_ > 0) {
    n = static_cast<std::streamsize>(
        std::min<uint64>(static_cast<uint64>(n), max_bytes_ - status_->bytes));
  }
  for (;;) {
    ssize_t got = ::read(fd_, s, static_cast<std::size_t>(n));
    if (got > 0) {
      status_->bytes += static_cast<uint64>(got);
      return got;
    }
    if (got == 0) return finish(End::Closed);
    if (errno == EINTR) continue;
    // A shutdown of the socket from another thread surfaces here as a failed read.
    if (pe_->getShutdownRequested()) return finish(End::Shutdown);
    status_->error = std::strerror(errno);
    return finish(End::ReadError);
  }
}

}  // namespace FLQ
