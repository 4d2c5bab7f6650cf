/*
 * Builds ustring values only from text that passes a table-driven UTF-8 check, and counts code
 * points by skipping continuation bytes. The constructor goes through assign, so building and
 * reassigning refuse bad text alike.
 */
#include "platform/runtime/Ustring.h"

#include "platform/runtime/Errors.h"

namespace FLQ {

ustring::ustring(std::string_view utf8) { assign(utf8); }

void ustring::assign(std::string_view utf8) {
  if (!isValidUTF8(utf8)) {
    throw FLQRuntimeInvalidArgumentException("text is not valid UTF-8");
  }
  utf8_.assign(utf8);
}

bool ustring::isValidUTF8(std::string_view bytes) { return validUTF8Prefix(bytes) == bytes.size(); }

// Well-formed UTF-8 after the Unicode standard's table 3-7.
std::size_t ustring::validUTF8Prefix(std::string_view bytes) {
  const auto* begin = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* p = begin;
  const auto* end = p + bytes.size();
  const auto bad = [&] { return static_cast<std::size_t>(p - begin); };
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int extra;
    // These bounds apply to the second byte only; every later byte must lie in 80..BF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return bad();
    }
    // The lead needs `extra` bytes after it. For example, a lead of E2 with one byte after it
    // gives end - p = 2, which equals extra, so the sequence is truncated and the lead's offset is
    // returned.
    if (end - p <= extra) return bad();
    if (p[1] < lo || p[1] > hi) return bad();
    for (int i = 2; i <= extra; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return bad();
    }
    p += extra + 1;
  }
  return bytes.size();
}

std::size_t ustring::length() const {
  std::size_t n = 0;
  for (unsigned char c : utf8_) {
    // Counts each byte that is not a continuation (10xxxxxx). Valid text has exactly one such byte
    // per code point.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace FLQ
