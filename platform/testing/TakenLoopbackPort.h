// For tests of the throwaway servers' start-up: a loopback port that this process listens on, and
// that freeLoopbackPort hands out on its first call while the object lives (the system's free
// ports after that), as if another process had taken it between the pick and the server's start.
// One at a time; not thread-safe.
#pragma once

namespace lumo::testing {

class TakenLoopbackPort {
 public:
  // Throws std::runtime_error when no loopback port can be had.
  TakenLoopbackPort();
  ~TakenLoopbackPort();
  TakenLoopbackPort(const TakenLoopbackPort&) = delete;
  TakenLoopbackPort& operator=(const TakenLoopbackPort&) = delete;

  int port() const { return port_; }
  // Whether freeLoopbackPort has handed it out.
  bool handedOut() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace lumo::testing
