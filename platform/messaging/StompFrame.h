// STOMP 1.2 frames: what the client writes (CONNECT, SEND, DISCONNECT, heart-beats) and what it
// reads back (CONNECTED, RECEIPT, ERROR, heart-beats).
//
// A frame is a command line, header lines "name:value", a blank line, the body and a NUL octet.
// Header names and values of every frame but CONNECT and CONNECTED are escaped: backslash, carriage
// return, line feed and colon become "\\", "\r", "\n" and "\c". A body with content-length may
// hold NUL octets; without it the body ends at the first NUL. Between frames a peer may send
// end-of- line octets (LF or CR LF) as heart-beats.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::messaging {

// A frame that breaks the STOMP grammar. Its text quotes no header value.
class StompProtocolError : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct StompFrame {
  std::string command;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, unescaped
  std::string body;

  // The first value of header `name` (STOMP 1.2: a repeated header's first value counts).
  std::optional<std::string> header(std::string_view name) const;
};

// `text` with backslash, CR, LF and colon escaped for a header of a STOMP 1.2 frame.
std::string escapeHeader(std::string_view text);
// The inverse; throws StompProtocolError for an undefined escape or a trailing backslash.
std::string unescapeHeader(std::string_view text);

// Appends the wire form of `frame` to `out`. Headers are escaped unless the command is CONNECT.
// The body is written as it stands; the caller gives content-length when it wants one.
void appendFrame(std::string& out, const StompFrame& frame);

// Appends a SEND frame without building a StompFrame: the fixed headers `head` (already in wire
// form, each line ending in LF, e.g. "destination:/queue/a\npersistent:true\n"), a receipt header
// with `receipt`, content-length of `body`, the blank line, the body and the NUL.
void appendSend(std::string& out, std::string_view head, std::string_view receipt,
                std::string_view body);

// Reads frames from a byte stream that arrives in chunks.
class StompFrameReader {
 public:
  // Adds received octets.
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  // The next complete frame, or nothing while one is incomplete. Heart-beat EOLs are skipped (and
  // counted in heartBeats). Throws StompProtocolError for a malformed frame.
  std::optional<StompFrame> next();
  std::size_t heartBeats() const { return heart_beats_; }

 private:
  std::string buffer_;
  std::size_t start_ = 0;  // first unread octet of buffer_
  std::size_t heart_beats_ = 0;
};

}  // namespace lumo::messaging
