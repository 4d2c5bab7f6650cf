// Server side of a TCP source: listens on one address and port and holds at most one client
// connection at a time.
//
// Every wait (for a client, in setup and reconnect) wakes up at least every 100 ms to test the
// processing element's shutdown request, so a source thread never blocks past a shutdown. Once
// shutdown is requested they wait no more: they take a client already waiting in the listen queue
// (one that may have sent its whole delivery and closed), else return -1.
// One thread (the source's reader) calls setup, reconnect, acceptWaiting and terminate;
// listeningPort may be called from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/runtime/ProcessingElement.h"
#include "platform/runtime/Types.h"

namespace FLQ {

class TCPServer {
 public:
  // Clients the listen queue holds while one is served.
  static constexpr int kBacklog = 16;

  // `bind_address` is a numeric IPv4 or IPv6 address ("0.0.0.0" for every interface).
  TCPServer(ProcessingElement& pe, std::string bind_address);
  ~TCPServer();
  TCPServer(const TCPServer&) = delete;
  TCPServer& operator=(const TCPServer&) = delete;

  // Opens the server port (0 picks a free one) and waits for the first client. Returns the
  // connection's descriptor, or -1 at a shutdown request with no client waiting. A bad address or a
  // port that cannot be bound throws FLQRuntimeOperatorException naming `owner`.
  int setup(uint32 port, const std::string& owner);
  // Closes the current connection, waits for the next client and returns its descriptor, or -1 at
  // a shutdown request with no client waiting.
  int reconnect();
  // Closes the current connection and takes a client already waiting in the listen queue, without
  // waiting; returns its descriptor, or -1 when none is waiting.
  int acceptWaiting();
  // Closes the connection and the server port.
  void terminate();

  bool connected() const { return fd_ >= 0; }
  int fileDescriptor() const { return fd_; }
  // The port the server listens on, once setup has opened it; waits up to `seconds` for that and
  // returns 0 when it has not happened by then.
  uint32 listeningPort(double seconds) const;
  // The peer of the current connection as "address:port" (empty when none).
  const std::string& peer() const { return peer_; }

 private:
  int acceptNext();
  void closeConnection();

  ProcessingElement& pe_;
  std::string bind_address_;
  int listen_fd_ = -1;
  int fd_ = -1;
  std::string peer_;

  mutable std::mutex port_mutex_;
  mutable std::condition_variable port_cv_;
  uint32 port_ = 0;
};

}  // namespace FLQ
