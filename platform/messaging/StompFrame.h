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

// Reads frames from a byte stream that arrives in chunks. A broker's frames (CONNECTED, RECEIPT,
// ERROR) are small; more than kMaxUnreadBytes octets waiting, a content-length that makes the
// frame longer than that, or a header section (command, headers and the blank line) longer than
// kMaxHeaderBytes can only come from a broken or hostile peer and are refused, so the buffer stays
// bounded. An unfinished frame is read on from where the last call stopped: each octet is looked
// at once, however small the chunks it arrives in.
class StompFrameReader {
 public:
  static constexpr std::size_t kMaxUnreadBytes = std::size_t{16} << 20;
  // ActiveMQ's STOMP codec refuses a header line over 10 KiB from its own clients, and the frames
  // a broker sends this client carry a few short headers (the longest: an ERROR's message, one
  // exception's text). 64 KiB is far above both, and bounds what a peer that never ends its
  // headers makes the reader hold and parse for one frame (at most 32768 headers).
  static constexpr std::size_t kMaxHeaderBytes = std::size_t{64} << 10;

  // Adds received octets. Throws StompProtocolError when more than kMaxUnreadBytes would wait
  // (more than room()); the octets fed before stay, and next() still gives their frames.
  void feed(std::string_view bytes);
  // How many octets feed() takes now: kMaxUnreadBytes less those not yet taken off as frames.
  // Once next() gave nothing, what waits is one unfinished frame, so a caller that feeds at most
  // room() octets (one when it is 0) is refused only by a frame longer than the bound.
  std::size_t room() const { return kMaxUnreadBytes - (buffer_.size() - start_); }
  // The next complete frame, or nothing while one is incomplete. Heart-beat EOLs are skipped (and
  // counted in heartBeats). Throws StompProtocolError for a malformed frame (a header section
  // longer than kMaxHeaderBytes, a header line without a colon or with an undefined escape, a
  // content-length that is no number, that makes the frame longer than kMaxUnreadBytes, or short
  // of the body), as soon as enough of it has arrived to tell: a content-length at the blank line.
  // After a throw the stream is out of step: the caller drops the connection.
  std::optional<StompFrame> next();
  std::size_t heartBeats() const { return heart_beats_; }

 private:
  enum class Stage { kBetween, kCommand, kHeaders, kBody };

  // The first `c` from scan_ up to `limit` (npos: none yet); moves scan_ past what it looked at.
  // REQUIRES: scan_ <= limit <= buffer_.size().
  std::size_t search(char c, std::size_t limit);
  // Ends the frame being read, whose body ends at `body_end` (its NUL), and returns it.
  StompFrame finish(std::size_t body_end);

  std::string buffer_;
  std::size_t start_ = 0;  // first unread octet of buffer_: the frame being read, if any
  std::size_t heart_beats_ = 0;
  // The frame being read: its stage, what was parsed of it, where its current line (or its body)
  // begins and how far the search for that line's LF (or the body's NUL) has looked.
  Stage stage_ = Stage::kBetween;
  StompFrame frame_;
  bool escape_ = false;
  std::size_t line_ = 0;
  std::size_t scan_ = 0;
  std::optional<std::size_t> body_length_;
};

}  // namespace lumo::messaging
