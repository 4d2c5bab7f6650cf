// Integer texts for the printf-style arguments: decimal digits are produced two at a time from the
// table twodigitascii ("00" to "99"), from the right, so a 64-bit value takes at most ten
// divisions.
#include <cstring>

#include "lib/logging/ZWLogger.h"

namespace ZWLogger {
namespace {

const char twodigitascii[100][2] = {
    {'0', '0'}, {'0', '1'}, {'0', '2'}, {'0', '3'}, {'0', '4'}, {'0', '5'}, {'0', '6'}, {'0', '7'},
    {'0', '8'}, {'0', '9'}, {'1', '0'}, {'1', '1'}, {'1', '2'}, {'1', '3'}, {'1', '4'}, {'1', '5'},
    {'1', '6'}, {'1', '7'}, {'1', '8'}, {'1', '9'}, {'2', '0'}, {'2', '1'}, {'2', '2'}, {'2', '3'},
    {'2', '4'}, {'2', '5'}, {'2', '6'}, {'2', '7'}, {'2', '8'}, {'2', '9'}, {'3', '0'}, {'3', '1'},
    {'3', '2'}, {'3', '3'}, {'3', '4'}, {'3', '5'}, {'3', '6'}, {'3', '7'}, {'3', '8'}, {'3', '9'},
    {'4', '0'}, {'4', '1'}, {'4', '2'}, {'4', '3'}, {'4', '4'}, {'4', '5'}, {'4', '6'}, {'4', '7'},
    {'4', '8'}, {'4', '9'}, {'5', '0'}, {'5', '1'}, {'5', '2'}, {'5', '3'}, {'5', '4'}, {'5', '5'},
    {'5', '6'}, {'5', '7'}, {'5', '8'}, {'5', '9'}, {'6', '0'}, {'6', '1'}, {'6', '2'}, {'6', '3'},
    {'6', '4'}, {'6', '5'}, {'6', '6'}, {'6', '7'}, {'6', '8'}, {'6', '9'}, {'7', '0'}, {'7', '1'},
    {'7', '2'}, {'7', '3'}, {'7', '4'}, {'7', '5'}, {'7', '6'}, {'7', '7'}, {'7', '8'}, {'7', '9'},
    {'8', '0'}, {'8', '1'}, {'8', '2'}, {'8', '3'}, {'8', '4'}, {'8', '5'}, {'8', '6'}, {'8', '7'},
    {'8', '8'}, {'8', '9'}, {'9', '0'}, {'9', '1'}, {'9', '2'}, {'9', '3'}, {'9', '4'}, {'9', '5'},
    {'9', '6'}, {'9', '7'}, {'9', '8'}, {'9', '9'},
};

// Writes the decimal digits of `value` after `negative ? "-" : ""` into buffer.
char* writeDecimal(FLQ::uint64 value, bool negative, char* buffer) {
  char digits[20];  // 18446744073709551615 has 20 digits
  char* end = digits + sizeof digits;
  char* p = end;
  while (value >= 100) {
    const char* pair = twodigitascii[value % 100];
    value /= 100;
    *--p = pair[1];
    *--p = pair[0];
  }
  if (value >= 10) {
    *--p = twodigitascii[value][1];
    *--p = twodigitascii[value][0];
  } else {
    *--p = static_cast<char>('0' + value);
  }
  char* out = buffer;
  if (negative) *out++ = '-';
  std::memcpy(out, p, static_cast<std::size_t>(end - p));
  out[end - p] = '\0';
  return buffer;
}

// Magnitude of a signed value, the most negative one included.
FLQ::uint64 magnitude(FLQ::int64 value) {
  return value < 0 ? 0 - static_cast<FLQ::uint64>(value) : static_cast<FLQ::uint64>(value);
}

}  // namespace

char* itoa(FLQ::int32 value, char* buffer) {
  return writeDecimal(magnitude(value), value < 0, buffer);
}

char* uitoa(FLQ::uint32 value, char* buffer) { return writeDecimal(value, false, buffer); }

char* ltoa(FLQ::int64 value, char* buffer) {
  return writeDecimal(magnitude(value), value < 0, buffer);
}

char* ultoa(FLQ::uint64 value, char* buffer) { return writeDecimal(value, false, buffer); }

FLQ::int32 uitora(FLQ::uint64 value, char* buffer, FLQ::int32 radix) {
  // A radix outside 2..36 has no digits to write; refusing it avoids a division by zero and a
  // 64-digit-plus text that radix 1 would need.
  if (radix < 2 || radix > 36) {
    buffer[0] = '\0';
    return 0;
  }
  char digits[64];
  char* end = digits + sizeof digits;
  char* p = end;
  const auto base = static_cast<FLQ::uint64>(radix);
  do {
    const auto d = static_cast<int>(value % base);
    value /= base;
    *--p = static_cast<char>(d < 10 ? '0' + d : 'A' + d - 10);
  } while (value != 0);
  char* out = buffer;
  if (radix == 16) {
    *out++ = '0';
    *out++ = 'x';
  }
  const auto n = static_cast<std::size_t>(end - p);
  std::memcpy(out, p, n);
  out[n] = '\0';
  return static_cast<FLQ::int32>(out - buffer + static_cast<std::ptrdiff_t>(n));
}

}  // namespace ZWLogger
