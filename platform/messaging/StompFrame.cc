#include "platform/messaging/StompFrame.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>

namespace lumo::messaging {
namespace {

// CONNECT and CONNECTED keep STOMP 1.0's unescaped headers.
bool escapesHeaders(std::string_view command) {
  return command != "CONNECT" && command != "CONNECTED";
}

void appendHeader(std::string& out, std::string_view name, std::string_view value, bool escape) {
  if (escape) {
    out += escapeHeader(name);
    out += ':';
    out += escapeHeader(value);
  } else {
    out += name;
    out += ':';
    out += value;
  }
  out += '\n';
}

// One line without its LF (and a CR before it).
std::string_view chomp(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The body's length that `frame`'s content-length header gives, if it has one, for a frame whose
// header section took `head_bytes` octets. Throws StompProtocolError for one that is no number or
// makes the frame (header section, body and NUL) longer than the reader holds: refused at the
// blank line, not after 16 MiB have come in to fill the buffer.
std::optional<std::size_t> contentLength(const StompFrame& frame, std::size_t head_bytes) {
  const auto length = frame.header("content-length");
  if (!length) return std::nullopt;
  std::size_t n = 0;
  const auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
  if (ec != std::errc() || p != length->data() + length->size()) {
    throw StompProtocolError("content-length is not a number in a " + frame.command + " frame");
  }
  // head_bytes <= kMaxHeaderBytes, far below kMaxUnreadBytes: the difference cannot wrap.
  if (n > StompFrameReader::kMaxUnreadBytes - head_bytes - 1) {
    throw StompProtocolError("content-length " + std::to_string(n) + " of a " + frame.command +
                             " frame is beyond any frame a broker sends");
  }
  return n;
}

}  // namespace

std::optional<std::string> StompFrame::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return std::nullopt;
}

std::string escapeHeader(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case ':':
        out += "\\c";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string unescapeHeader(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) throw StompProtocolError("header ends in a lone backslash");
    switch (text[i]) {
      case '\\':
        out += '\\';
        break;
      case 'r':
        out += '\r';
        break;
      case 'n':
        out += '\n';
        break;
      case 'c':
        out += ':';
        break;
      default:
        throw StompProtocolError(std::string("undefined header escape \\") + text[i]);
    }
  }
  return out;
}

void appendFrame(std::string& out, const StompFrame& frame) {
  const bool escape = escapesHeaders(frame.command);
  out += frame.command;
  out += '\n';
  for (const auto& [name, value] : frame.headers) appendHeader(out, name, value, escape);
  out += '\n';
  out += frame.body;
  out += '\0';
}

void appendSend(std::string& out, std::string_view head, std::string_view receipt,
                std::string_view body) {
  char length[24];
  const auto end = std::to_chars(length, length + sizeof length, body.size()).ptr;
  out += "SEND\n";
  out += head;
  out += "receipt:";
  out += receipt;
  out += "\ncontent-length:";
  out.append(length, end);
  out += "\n\n";
  out += body;
  out += '\0';
}

void StompFrameReader::feed(std::string_view bytes) {
  if (bytes.size() > room()) {
    throw StompProtocolError("more than " + std::to_string(kMaxUnreadBytes) +
                             " octets unread, more than any broker's frames");
  }
  buffer_.append(bytes);
}

std::optional<StompFrame> StompFrameReader::next() {
  if (stage_ == Stage::kBetween) {
    // Heart-beats and the EOLs that may follow a frame's NUL.
    while (start_ < buffer_.size() && (buffer_[start_] == '\n' || buffer_[start_] == '\r')) {
      if (buffer_[start_] == '\n') ++heart_beats_;
      ++start_;
    }
    if (start_ == buffer_.size()) {
      buffer_.clear();
      start_ = 0;
      return std::nullopt;
    }
    stage_ = Stage::kCommand;
    line_ = scan_ = start_;
  }
  // The command line and the header lines up to the first empty one; every line may end in CR LF.
  // A line is parsed once, when its LF has arrived; until then scan_ keeps how far the search for
  // the LF got, so that a header that grows a few octets at a time costs no more than one that
  // arrives whole.
  while (stage_ != Stage::kBody) {
    const std::size_t limit = std::min(buffer_.size(), start_ + kMaxHeaderBytes);
    const std::size_t line_end = search('\n', limit);
    if (line_end == std::string::npos) {
      if (limit == start_ + kMaxHeaderBytes) {
        throw StompProtocolError(
            (stage_ == Stage::kCommand ? std::string("a command line")
                                       : "the headers of a " + frame_.command + " frame") +
            " run past " + std::to_string(kMaxHeaderBytes) + " octets, beyond any broker's frames");
      }
      return std::nullopt;
    }
    const std::string_view line = chomp(std::string_view(buffer_).substr(line_, line_end - line_));
    line_ = scan_;  // line_end + 1
    if (stage_ == Stage::kCommand) {
      if (line.empty()) throw StompProtocolError("frame without a command");
      frame_.command = std::string(line);
      escape_ = escapesHeaders(frame_.command);
      stage_ = Stage::kHeaders;
      continue;
    }
    if (line.empty()) {
      stage_ = Stage::kBody;  // the body begins at line_
      body_length_ = contentLength(frame_, line_ - start_);
      break;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      throw StompProtocolError("header line without a colon in a " + frame_.command + " frame");
    }
    std::string name(line.substr(0, colon));
    std::string value(line.substr(colon + 1));
    if (escape_) {
      name = unescapeHeader(name);
      value = unescapeHeader(value);
    }
    frame_.headers.emplace_back(std::move(name), std::move(value));
  }
  // The body: content-length octets and a NUL, or up to the first NUL. Its search, too, goes on
  // from where it stopped.
  const std::size_t body = line_;
  if (body_length_) {
    // body <= buffer_.size(), so the difference cannot wrap.
    if (buffer_.size() - body <= *body_length_) return std::nullopt;
    if (buffer_[body + *body_length_] != '\0') {
      throw StompProtocolError("body of a " + frame_.command +
                               " frame longer than its content-length");
    }
    return finish(body + *body_length_);
  }
  const std::size_t nul = search('\0', buffer_.size());
  if (nul == std::string::npos) return std::nullopt;
  return finish(nul);
}

std::size_t StompFrameReader::search(char c, std::size_t limit) {
  const void* found =
      scan_ < limit ? std::memchr(buffer_.data() + scan_, c, limit - scan_) : nullptr;
  const std::size_t at =
      found == nullptr ? std::string::npos
                       : static_cast<std::size_t>(static_cast<const char*>(found) - buffer_.data());
  scan_ = found == nullptr ? limit : at + 1;
  return at;
}

StompFrame StompFrameReader::finish(std::size_t body_end) {
  StompFrame frame = std::move(frame_);
  frame.body.assign(buffer_, line_, body_end - line_);
  frame_ = StompFrame();
  stage_ = Stage::kBetween;
  body_length_.reset();
  start_ = body_end + 1;
  // Keep the buffer from growing with what has been read.
  if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

}  // namespace lumo::messaging
