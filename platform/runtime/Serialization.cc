/*
 * Writes and reads the quoted string literal of the text form. writeQuoted escapes quote,
 * backslash and control bytes. TextReader::quoted reads those escapes back, and it also reads \0,
 * \' and upper-case hex digits, so it accepts more than writeQuoted writes.
 */
#include "platform/runtime/Serialization.h"

namespace FLQ {

void writeQuoted(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // DEL (0x7F) is escaped like the control bytes, e.g. as "\x7f"; bytes from 0x80 up pass
        // unchanged, so multi-byte UTF-8 text stays as it is.
        if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          out += kHex[c >> 4];
          out += kHex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
}

std::string TextReader::quoted() {
  // expect() skips leading blanks, but the body below reads text_ directly, so blanks inside the
  // quotes are kept.
  expect('"');
  std::string out;
  while (true) {
    if (atEnd()) fail("unterminated string literal");
    char c = text_[pos_++];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (atEnd()) fail("unterminated escape");
    char e = text_[pos_++];
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '"': case '\\': case '\'': out += e; break;
      case 'x': {
        // Both hex digits must be present before either is read, so a literal ending in "\x4"
        // fails here rather than reading past the end.
        if (pos_ + 2 > text_.size()) fail("short \\x escape");
        int v = 0;
        for (int i = 0; i < 2; ++i) {
          char h = text_[pos_++];
          // Each digit shifts the value by four bits: "4a" gives 4*16+10 = 74.
          v <<= 4;
          if (h >= '0' && h <= '9') v |= h - '0';
          else if (h >= 'a' && h <= 'f') v |= h - 'a' + 10;
          else if (h >= 'A' && h <= 'F') v |= h - 'A' + 10;
          else fail("bad \\x escape");
        }
        out += static_cast<char>(v);
        break;
      }
      default: fail(std::string("unknown escape \\") + e);
    }
  }
}

}  // namespace FLQ
