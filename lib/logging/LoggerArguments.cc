// printf-style arguments of catalogue messages.
//
// A format is a run of tokens, each introduced by '%' (empty pieces are skipped, so "%%" is no
// escape); each token takes one argument from the list:
//   S  const char16_t* text ("(null)" for null)    c  int, its low byte as one character
//   d  int32, a number                             e  double, a number
//   lu llu  uint64, decimal text                   lx llx  uint64, "0x" + upper-case hex text
//   ld  int64, decimal text                        lld  int64, a number
//   p  pointer, "0x" + upper-case hex text         s  const char* UTF-8 text ("" for null)
//   u  uint32, decimal text                        x  uint32, "0x" + upper-case hex text
// Only the first character of the one-letter tokens counts ("%d-" is a number); the l forms must
// match exactly. Numbers are rendered by the message formatter in the default locale.
#include <unicode/fmtable.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "lib/logging/ZWLogger.h"

namespace ZWLogger {
namespace {

enum class Token {
  kUtf16,
  kChar,
  kInt32,
  kDouble,
  kU64Dec,
  kU64Hex,
  kI64Dec,
  kI64Number,
  kPointer,
  kBytes,
  kU32Dec,
  kU32Hex,
  kRefused
};

Token classify(std::string_view piece) {
  if (piece.front() == 'l') {
    if (piece == "lu" || piece == "llu") return Token::kU64Dec;
    if (piece == "lx" || piece == "llx") return Token::kU64Hex;
    if (piece == "ld") return Token::kI64Dec;
    if (piece == "lld") return Token::kI64Number;
    return Token::kRefused;
  }
  switch (piece.front()) {
    case 'S':
      return Token::kUtf16;
    case 'c':
      return Token::kChar;
    case 'd':
      return Token::kInt32;
    case 'e':
      return Token::kDouble;
    case 'p':
      return Token::kPointer;
    case 's':
      return Token::kBytes;
    case 'u':
      return Token::kU32Dec;
    case 'x':
      return Token::kU32Hex;
    default:
      return Token::kRefused;
  }
}

// Calls f(piece) for every non-empty piece between '%' signs.
template <class F>
void forEachToken(std::string_view format, F&& f) {
  std::size_t start = 0;
  while (start <= format.size()) {
    std::size_t end = format.find('%', start);
    if (end == std::string_view::npos) end = format.size();
    if (end > start) f(format.substr(start, end - start));
    start = end + 1;
  }
}

icu::UnicodeString hexText(FLQ::uint64 value) {
  char buffer[24];
  uitora(value, buffer, 16);
  return icu::UnicodeString(buffer, -1, US_INV);
}

}  // namespace

FLQ::int32 Logger::ParseArguments(const char* fmt, icu::Formattable* target, FLQ::int32 targetSize,
                                  va_list args) {
  if (fmt == nullptr || fmt[0] == '\0') return 0;
  std::string_view format(fmt);
  if (format.front() != '%' || format.find(' ') != std::string_view::npos) return -1;
  // The whole format is checked before any argument is read, so a refused one reads nothing.
  bool refused = false;
  forEachToken(format, [&](std::string_view piece) {
    if (classify(piece) == Token::kRefused) refused = true;
  });
  if (refused) return -1;

  va_list list;
  va_copy(list, args);
  FLQ::int32 filled = 0;
  forEachToken(format, [&](std::string_view piece) {
    if (filled >= targetSize) return;
    icu::Formattable& slot = target[filled++];
    char digits[24];
    switch (classify(piece)) {
      case Token::kUtf16: {
        const auto* text = va_arg(list, const char16_t*);
        slot.setString(text != nullptr ? icu::UnicodeString(text) : icu::UnicodeString(u"(null)"));
        break;
      }
      case Token::kChar: {
        auto byte = static_cast<unsigned char>(va_arg(list, int) & 0xFF);
        slot.setString(icu::UnicodeString(static_cast<char16_t>(byte)));
        break;
      }
      case Token::kInt32:
        slot.setLong(va_arg(list, FLQ::int32));
        break;
      case Token::kDouble:
        slot.setDouble(va_arg(list, double));
        break;
      case Token::kU64Dec:
        slot.setString(icu::UnicodeString(ultoa(va_arg(list, FLQ::uint64), digits), -1, US_INV));
        break;
      case Token::kU64Hex:
        slot.setString(hexText(va_arg(list, FLQ::uint64)));
        break;
      case Token::kI64Dec:
        slot.setString(icu::UnicodeString(ltoa(va_arg(list, FLQ::int64), digits), -1, US_INV));
        break;
      case Token::kI64Number:
        slot.setInt64(va_arg(list, FLQ::int64));
        break;
      case Token::kPointer:
        slot.setString(hexText(reinterpret_cast<std::uintptr_t>(va_arg(list, void*))));
        break;
      case Token::kBytes: {
        // Byte texts are decoded as UTF-8, whatever the process's code page.
        const char* text = va_arg(list, const char*);
        slot.setString(icu::UnicodeString::fromUTF8(text != nullptr ? text : ""));
        break;
      }
      case Token::kU32Dec:
        slot.setString(icu::UnicodeString(uitoa(va_arg(list, FLQ::uint32), digits), -1, US_INV));
        break;
      case Token::kU32Hex:
        slot.setString(hexText(va_arg(list, FLQ::uint32)));
        break;
      case Token::kRefused:
        break;
    }
  });
  va_end(list);
  return filled;
}

}  // namespace ZWLogger
