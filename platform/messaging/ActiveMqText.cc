/*
 * Rewrites each valid four-octet UTF-8 sequence as two three-octet surrogate sequences and copies
 * every other octet unchanged. A first scan returns the input untouched when it has no octet of
 * 0xF0 or above.
 */
#include "platform/messaging/ActiveMqText.h"

#include <cstdint>

namespace lumo::messaging {
namespace {

void appendSurrogate(std::string& out, std::uint32_t unit) {
  // `unit` is always in 0xD800–0xDFFF, so the lead octet is always 0xED. For example, U+1F600
  // gives v = 0xF600, which yields the units 0xD83D and 0xDE00, and 0xD83D is written as ED A0 BD.
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

}  // namespace

std::string toActiveMqText(std::string utf8) {
  std::size_t i = 0;
  while (i < utf8.size() && static_cast<unsigned char>(utf8[i]) < 0xF0) ++i;
  if (i == utf8.size()) return utf8;  // the usual case: nothing beyond U+FFFF
  std::string out = utf8.substr(0, i);
  // Each rewritten character grows by two octets, so +8 covers four of them before the string must
  // reallocate.
  out.reserve(utf8.size() + 8);
  while (i < utf8.size()) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // `i + 3 < size` ensures that three octets follow. Lead octets 0xF5–0xFF and truncated or
    // malformed sequences fall through to the byte copy below.
    if (c >= 0xF0 && c <= 0xF4 && i + 3 < utf8.size() &&
        continuation(static_cast<unsigned char>(utf8[i + 1])) &&
        continuation(static_cast<unsigned char>(utf8[i + 2])) &&
        continuation(static_cast<unsigned char>(utf8[i + 3]))) {
      const std::uint32_t cp = ((c & 0x07u) << 18) |
                               ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                               ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      // Rejects overlong forms below U+10000 and values from 0xF4 leads above U+10FFFF; their
      // octets are copied as they are.
      if (cp >= 0x10000 && cp <= 0x10FFFF) {
        const std::uint32_t v = cp - 0x10000;
        appendSurrogate(out, 0xD800 | (v >> 10));
        appendSurrogate(out, 0xDC00 | (v & 0x3FF));
        i += 4;
        continue;
      }
    }
    out += utf8[i++];
  }
  return out;
}

}  // namespace lumo::messaging
