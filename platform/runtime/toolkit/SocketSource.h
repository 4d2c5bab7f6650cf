// A Boost.Iostreams source over one connected socket, guarded for an untrusted peer.
//
// read() waits for bytes in slices of at most 100 ms and reports the end of the stream when the
// peer closes, when the shutdown grace has run out before the peer closed (a shutdown request alone
// does not end the stream: what the peer sent before closing is still read), when no byte arrived
// for the idle timeout, when the connection has lasted its time limit (counted from construction,
// and tested before every wait, so a peer that keeps sending, however slowly, is still cut off on
// time), when the connection has delivered its byte cap, or when the socket fails. Why it ended is
// kept in the shared SocketSource::Status so the reader can tell an ordinary close from a fault.
// The descriptor is never closed here. Used by one thread at a time.
#pragma once

#include <boost/iostreams/categories.hpp>
#include <chrono>
#include <ios>
#include <memory>
#include <string>

#include "platform/runtime/Types.h"
#include "platform/runtime/ShutdownGrace.h"

namespace FLQ {

class SocketSource {
 public:
  using char_type = char;
  using category = boost::iostreams::source_tag;

  // Shutdown: the grace after a shutdown request ran out before the peer closed.
  enum class End { None, Closed, Shutdown, IdleTimeout, TimeLimit, ByteCap, ReadError };
  struct Status {
    End end = End::None;
    uint64 bytes = 0;   // bytes received on the connection
    std::string error;  // text of a read error
  };

  struct Limits {
    double idle_timeout_s = 0;    // longest wait for the next byte; <= 0 waits for ever
    double max_connection_s = 0;  // longest time the connection may last; <= 0 sets no limit
    uint64 max_bytes = 0;         // bytes the connection may deliver; 0 sets no cap
  };

  // The connection's time limit starts now.
  // `grace` must outlive the source.
  SocketSource(int fd, ShutdownGrace& grace, Limits limits, std::shared_ptr<Status> status)
      : fd_(fd),
        grace_(&grace),
        limits_(limits),
        started_(std::chrono::steady_clock::now()),
        status_(std::move(status)) {}

  // Up to `n` bytes into `s`; -1 at the end of the stream.
  std::streamsize read(char* s, std::streamsize n);

 private:
  std::streamsize finish(End why);
  // Waits until a read will not block; End::None then, else why the wait ended.
  End waitReadable();

  int fd_;
  ShutdownGrace* grace_;
  Limits limits_;
  std::chrono::steady_clock::time_point started_;
  std::shared_ptr<Status> status_;
};

}  // namespace FLQ
