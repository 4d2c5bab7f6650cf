/*
 * Implements the single-connection TCP server: setup binds and listens, then setup and reconnect
 * both go through acceptNext, which polls the non-blocking listener in 100 ms slices and hands
 * over to acceptWaiting. acceptWaiting closes the held connection before taking the next, so fd_
 * and peer_ describe at most one client. The bound port is published under port_mutex_ and
 * signalled to listeningPort callers on other threads.
 */
#include "platform/runtime/toolkit/TCPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/runtime/Errors.h"

namespace FLQ {
namespace {

constexpr int kPollMillis = 100;

// Formats the peer as host:port; an address family other than IPv4 or IPv6 gives "?:0".
std::string describePeer(const sockaddr_storage& addr) {
  char host[INET6_ADDRSTRLEN] = "?";
  unsigned port = 0;
  if (addr.ss_family == AF_INET) {
    auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
    port = ntohs(a->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    port = ntohs(a->sin6_port);
  }
  return std::string(host) + ":" + std::to_string(port);
}

}  // namespace

TCPServer::TCPServer(ProcessingElement& pe, std::string bind_address)
    : pe_(pe), bind_address_(std::move(bind_address)) {}

TCPServer::~TCPServer() { terminate(); }

int TCPServer::setup(uint32 port, const std::string& owner) {
  // Checked before the cast to uint16 below, which would otherwise wrap the port number.
  if (port > 65535) {
    throw FLQRuntimeOperatorException("TCP port " + std::to_string(port) + " is out of range",
                                      owner);
  }
  sockaddr_storage addr{};
  socklen_t addr_len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  // The address family follows the text: it is parsed as IPv4 first, then as IPv6.
  if (inet_pton(AF_INET, bind_address_.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16>(port));
    addr_len = sizeof *v4;
  } else if (inet_pton(AF_INET6, bind_address_.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16>(port));
    addr_len = sizeof *v6;
  } else {
    throw FLQRuntimeOperatorException("bind address '" + bind_address_ + "' is no IP address",
                                      owner);
  }
  // Non-blocking, so that an accept finds out without waiting that no client is left in the queue.
  listen_fd_ = ::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) {
    throw FLQRuntimeOperatorException(std::string("cannot open a socket: ") + std::strerror(errno),
                                      owner);
  }
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), addr_len) != 0 ||
      ::listen(listen_fd_, kBacklog) != 0) {
    // errno is saved before terminate, whose close calls may change it.
    std::string why = std::strerror(errno);
    terminate();
    throw FLQRuntimeOperatorException(
        "cannot listen on " + bind_address_ + " port " + std::to_string(port) + ": " + why, owner);
  }
  // Asked back from the kernel so that a requested port 0 reports the port actually chosen.
  sockaddr_storage bound{};
  socklen_t bound_len = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &bound_len);
  {
    std::lock_guard<std::mutex> lock(port_mutex_);
    port_ = bound.ss_family == AF_INET ? ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port)
                                       : ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port);
  }
  // Notified after the lock is released, so woken waiters need not block on the mutex again.
  port_cv_.notify_all();
  return acceptNext();
}

int TCPServer::reconnect() {
  closeConnection();
  return acceptNext();
}

int TCPServer::acceptNext() {
  for (;;) {
    // After a shutdown request, only a client already queued is taken, with no further poll.
    if (pe_.getShutdownRequested()) return acceptWaiting();
    pollfd p{listen_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, kPollMillis);
    if (ready <= 0) continue;  // timeout or EINTR: test shutdown again
    // -1: the client gave up meanwhile, or a transient error.
    if (int fd = acceptWaiting(); fd >= 0) return fd;
  }
}

int TCPServer::acceptWaiting() {
  closeConnection();
  for (;;) {
    sockaddr_storage peer{};
    socklen_t peer_len = sizeof peer;
    // The accepted socket blocks: accept4 does not pass the listener's O_NONBLOCK on.
    int fd = ::accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC);
    if (fd >= 0) {
      fd_ = fd;
      peer_ = describePeer(peer);
      return fd_;
    }
    // A client that gave up in the queue does not hide the ones behind it.
    if (errno != EINTR && errno != ECONNABORTED) return -1;
  }
}

void TCPServer::closeConnection() {
  // Resetting to -1 makes closeConnection and terminate harmless to call twice, as the destructor
  // does after an explicit terminate.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  peer_.clear();
}

void TCPServer::terminate() {
  closeConnection();
  if (listen_fd_ >= 0) ::close(listen_fd_);
  listen_fd_ = -1;
}

uint32 TCPServer::listeningPort(double seconds) const {
  std::unique_lock<std::mutex> lock(port_mutex_);
  // The predicate guards against spurious wakeups; a port still 0 after the wait means setup has
  // not published it yet.
  port_cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return port_ != 0; });
  return port_;
}

}  // namespace FLQ
