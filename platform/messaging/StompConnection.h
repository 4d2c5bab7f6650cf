// One logged-in STOMP 1.2 connection to a broker: a TCP socket, the CONNECT/CONNECTED exchange and
// the heart-beat intervals agreed on. After open() the socket is non-blocking; the owner polls fd()
// and calls writeSome/readSome. Owned by one thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/messaging/StompFrame.h"
#include "platform/messaging/StompOptions.h"

namespace lumo::messaging {

// The broker could not be reached in time, or spoke no STOMP, or refused the login (refused()).
// The text names the broker's address and its reason, never the passcode.
class StompConnectError : public std::runtime_error {
 public:
  StompConnectError(const std::string& text, bool refused)
      : std::runtime_error(text), refused_(refused) {}
  bool refused() const { return refused_; }

 private:
  bool refused_;
};

// An open() given up because its owner is stopping (StompCancel); the text names the broker.
class StompOpenCancelled : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What lets another thread end an open() early. open() also waits on `wake_fd` (an eventfd the
// other thread writes to: may be -1, none) and, each time it is readable, reads it (so that it
// does not stay readable) and asks `stopping`: true gives the open up. A wake for anything else is
// used up and the wait goes on: the owner looks at what the wake was for after open() returns.
struct StompCancel {
  int wake_fd = -1;
  std::function<bool()> stopping;
};

// An open connection that failed (closed by the broker, reset, a broken frame).
class StompIoError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The heart-beat intervals of a connection: how often this side must send something and how often
// the broker promised to (0: never), each at most kLongestInterval.
struct HeartBeats {
  Millis send{0};
  Millis receive{0};
};

// The intervals agreed from what `options` asks for (cx, cy: heart_beat_send and _receive) and
// the CONNECTED frame's heart-beat header "<sx>,<sy>" (absent: "0,0"): this side sends every
// max(cx, sy) and the broker every max(sx, cy), when both values are non-zero, else never. Every
// interval stays within kLongestInterval, so that the sender's sums and multiples of them cannot
// overflow (a broker's 2^63 - 1 once ended each session at once):
//  - sy beyond kLongestInterval counts as kLongestInterval: this side sends at least that often,
//  and
//    sending more often than asked is allowed;
//  - sx beyond kLongestInterval counts as 0: a broker that promises less than one heart-beat a day
//    promises none worth watching for;
//  - cx and cy beyond kLongestInterval (which checkOptions refuses) count as kLongestInterval.
// A header that is not two decimal numbers and a comma (a negative, a sign, a word, a missing
// value) counts as absent. The numbers may have any number of digits (2^64 and more: beyond).
HeartBeats agreeHeartBeats(const StompOptions& options, const std::optional<std::string>& header);

class StompConnection {
 public:
  // Connects, sends CONNECT and waits for CONNECTED, all within options.connect_timeout. Throws
  // StompConnectError when that fails, StompOpenCancelled when `cancel` says stop during a wait
  // (the TCP connect, the CONNECT's write, the wait for its answer); the name lookup is not waited
  // on that way.
  static std::unique_ptr<StompConnection> open(const StompOptions& options,
                                               const StompCancel& cancel = {});
  ~StompConnection();
  StompConnection(const StompConnection&) = delete;
  StompConnection& operator=(const StompConnection&) = delete;

  int fd() const { return fd_; }
  // How often this side must send something (0: never), and how often the broker promised to.
  Millis sendInterval() const { return send_interval_; }
  Millis receiveInterval() const { return receive_interval_; }
  // Writes as much of `out` as the socket takes now and removes it from `out`.
  void writeSome(std::string& out);
  // Reads what has arrived into reader(), at most one chunk (64 KiB): the caller takes the frames
  // off reader() until it gives nothing before it calls again, and polls fd() for the rest. Throws
  // StompIoError at the end of the stream, StompProtocolError (from the reader) when the frame
  // being read runs past the reader's bound; the frames fed before stay in reader().
  void readSome();
  StompFrameReader& reader() { return reader_; }
  // Logs out: writes the rest of `pending` (a frame cut short would swallow what follows), then
  // DISCONNECT with a receipt, and waits for that receipt until `wait` has passed. Other frames
  // are skipped; a broken or closed connection ends the wait. Never throws.
  void disconnect(std::string& pending, Millis wait);

 private:
  StompConnection() = default;
  int fd_ = -1;
  Millis send_interval_{0};
  Millis receive_interval_{0};
  StompFrameReader reader_;
};

}  // namespace lumo::messaging
