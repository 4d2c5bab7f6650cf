/*
 * Delivers one byte string per TCP connection. sendDelivery resolves the host, connects to the
 * first address returned, writes until every byte is out or a write fails, then closes.
 * sendDeliveryWhenListening repeats it while connections are refused, until a deadline.
 */
#include "tools/siri-feed/TcpDelivery.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace lumo::tools {

DeliveryResult sendDelivery(const std::string& host, int port, const std::string& bytes) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &res); rc != 0) {
    return {std::string("cannot resolve ") + host + ": " + gai_strerror(rc), false};
  }
  DeliveryResult result;
  int fd = socket(res->ai_family, res->ai_socktype, res->ai_protocol);
  // errno comes from whichever of socket or connect failed. Only ECONNREFUSED marks the result
  // refused, which is the one failure the retry loop waits on.
  if (fd < 0 || connect(fd, res->ai_addr, res->ai_addrlen) != 0) {
    result.refused = errno == ECONNREFUSED;
    result.why = std::string("cannot connect: ") + std::strerror(errno);
  }
  freeaddrinfo(res);
  // The loop does not run once why is set, so a failed connect sends nothing. MSG_NOSIGNAL turns a
  // closed peer into an error return instead of a SIGPIPE.
  for (std::size_t sent = 0; result.why.empty() && sent < bytes.size();) {
    ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      result.why = std::string("connection cut after ") + std::to_string(sent) +
                   " bytes: " + (n < 0 ? std::strerror(errno) : "closed");
    } else {
      sent += static_cast<std::size_t>(n);
    }
  }
  if (fd >= 0) close(fd);
  return result;
}

DeliveryResult sendDeliveryWhenListening(const std::string& host, int port,
                                         const std::string& bytes, double wait_s) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::duration<double>(wait_s);
  for (;;) {
    DeliveryResult r = sendDelivery(host, port, bytes);
    // Stops on success, on any failure other than refusal, or once the deadline has passed.
    if (r.why.empty() || !r.refused || std::chrono::steady_clock::now() >= give_up) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace lumo::tools
