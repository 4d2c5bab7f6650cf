/*
 * Holds a listening loopback socket for the object's lifetime. Through setLoopbackPortSource, the
 * first freeLoopbackPort call returns that occupied port and later calls return ports from the
 * system. A test can thus see a server start on a taken port and then be restarted elsewhere. The
 * state lives in file-level variables, which each construction resets and the destructor
 * disconnects.
 */
#include "platform/testing/TakenLoopbackPort.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "platform/testing/ChildProcess.h"

namespace lumo::testing {
namespace {

int taken_port = 0;
bool handed_out = false;

// Switches the source off while asking, since freeLoopbackPort would otherwise call straight back
// here.
int firstTheTakenPort() {
  if (handed_out) {
    setLoopbackPortSource(nullptr);
    const int port = freeLoopbackPort();
    setLoopbackPortSource(&firstTheTakenPort);
    return port;
  }
  handed_out = true;
  return taken_port;
}

}  // namespace

TakenLoopbackPort::TakenLoopbackPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Binding to port 0 lets the system choose; getsockname then reads which port it gave.
  const bool listening =
      fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::listen(fd_, 8) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0;
  if (!listening) throw std::runtime_error("no loopback port to take");
  port_ = ntohs(addr.sin_port);
  taken_port = port_;
  handed_out = false;
  setLoopbackPortSource(&firstTheTakenPort);
}

// The system source is restored before the port is released.
TakenLoopbackPort::~TakenLoopbackPort() {
  setLoopbackPortSource(nullptr);
  ::close(fd_);
}

bool TakenLoopbackPort::handedOut() const { return handed_out; }

}  // namespace lumo::testing
