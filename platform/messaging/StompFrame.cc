#include "platform/messaging/StompFrame.h"

#include <charconv>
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
  if (bytes.size() > kMaxUnreadBytes - (buffer_.size() - start_)) {
    throw StompProtocolError("more than " + std::to_string(kMaxUnreadBytes) +
                             " octets unread, more than any broker's frames");
  }
  buffer_.append(bytes);
}

std::optional<StompFrame> StompFrameReader::next() {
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
  const std::string_view data = std::string_view(buffer_).substr(start_);
  // Headers end at the first empty line; every line may end in CR LF.
  std::size_t pos = 0;
  StompFrame frame;
  std::size_t line_end = data.find('\n');
  if (line_end == std::string_view::npos) return std::nullopt;
  frame.command = std::string(chomp(data.substr(0, line_end)));
  if (frame.command.empty()) throw StompProtocolError("frame without a command");
  const bool escape = escapesHeaders(frame.command);
  pos = line_end + 1;
  for (;;) {
    line_end = data.find('\n', pos);
    if (line_end == std::string_view::npos) return std::nullopt;
    const std::string_view line = chomp(data.substr(pos, line_end - pos));
    pos = line_end + 1;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      throw StompProtocolError("header line without a colon in a " + frame.command + " frame");
    }
    std::string name(line.substr(0, colon));
    std::string value(line.substr(colon + 1));
    if (escape) {
      name = unescapeHeader(name);
      value = unescapeHeader(value);
    }
    frame.headers.emplace_back(std::move(name), std::move(value));
  }
  std::size_t body_end;
  if (auto length = frame.header("content-length")) {
    std::size_t n = 0;
    const auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
    if (ec != std::errc() || p != length->data() + length->size()) {
      throw StompProtocolError("content-length is not a number in a " + frame.command + " frame");
    }
    if (n > kMaxUnreadBytes) {
      throw StompProtocolError("content-length " + std::to_string(n) + " of a " + frame.command +
                               " frame is beyond any frame a broker sends");
    }
    // The body and its NUL; pos <= data.size(), so the difference cannot wrap.
    if (data.size() - pos <= n) return std::nullopt;
    body_end = pos + n;
    if (data[body_end] != '\0') {
      throw StompProtocolError("body of a " + frame.command +
                               " frame longer than its content-length");
    }
  } else {
    body_end = data.find('\0', pos);
    if (body_end == std::string_view::npos) return std::nullopt;
  }
  frame.body = std::string(data.substr(pos, body_end - pos));
  start_ += body_end + 1;
  // Keep the buffer from growing with what has been read.
  if (start_ > 65536 && start_ * 2 > buffer_.size()) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  return frame;
}

}  // namespace lumo::messaging
