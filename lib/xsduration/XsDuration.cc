// xs:duration (day-time part) to microseconds.
//
// Grammar read here, left to right:
//   duration := [sign blank*] "P" item* blank*
//   item     := digit* ["." digit*] designator      (date part: "D", or "T" alone to switch)
//   sign     := "-" | "+"                           (time part: "H" | "M" | "S")
// Each item adds n * unit / m, where n is all its digits read as one integer and m is 10 to the
// number of fraction digits; multiplying before dividing (in 128 bits) keeps the fraction exact
// down to the microsecond, and the division truncates toward zero.
#include "lib/xsduration/XsDuration.h"

#include <limits>

#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

namespace EXT {
namespace {

constexpr FLQ::int64 kMicrosPerDay = 86'400'000'000;
constexpr FLQ::int64 kMicrosPerHour = 3'600'000'000;
constexpr FLQ::int64 kMicrosPerMinute = 60'000'000;
constexpr FLQ::int64 kMicrosPerSecond = 1'000'000;
// 10^18 is the largest power of ten in a signed 64-bit integer.
constexpr int kMaxFractionDigits = 18;

const char kFunctionText[] = "FLQ::int64 __xstimeToMicroseconds(const std::string&)";
const char kSourceFile[] = "ext-flq";

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void refuse(const std::string& message, int line) {
  if (FLQ::app_trace_level.load() > 0) {
    FLQ::write_appmsg(1, FLQ::flqlogAspect("flq_type"), "__xstimeToMicroseconds", kSourceFile, line,
                      message);
  }
  throw FLQ::FLQRuntimeInvalidArgumentException(
      message, std::string(kFunctionText) + " " + kSourceFile + ":" + std::to_string(line));
}

[[noreturn]] void refuseFormat(const std::string& text, int line) {
  refuse("invalid xs:time format '" + text + "'", line);
}

[[noreturn]] void refuseRange(const std::string& text, int line) {
  refuse("xs:time duration out of range '" + text + "'", line);
}

// Adds n * unit / m to total, refusing a sum that leaves the 64-bit range. The product is taken in
// 128 bits, so a long fraction (PT9223372036854.775807S) is exact instead of overflowing.
void addItem(FLQ::int64& total, FLQ::int64 n, FLQ::int64 unit, FLQ::int64 m,
             const std::string& text) {
  const __int128 amount = static_cast<__int128>(n) * unit / m;
  if (amount > std::numeric_limits<FLQ::int64>::max() ||
      __builtin_add_overflow(total, static_cast<FLQ::int64>(amount), &total)) {
    refuseRange(text, __LINE__);
  }
}

// The rest of the text from `i` is blank.
bool onlyBlanksFrom(const std::string& text, std::size_t i) {
  for (; i < text.size(); ++i) {
    if (!isBlank(text[i])) return false;
  }
  return true;
}

FLQ::int64 __xstimeToMicroseconds(const std::string& text) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  bool negative = false;
  if (i < size && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
    while (i < size && isBlank(text[i])) ++i;
  }
  if (i >= size || text[i] != 'P') refuseFormat(text, __LINE__);
  ++i;

  bool time_part = false;
  FLQ::int64 total = 0;
  while (i < size) {
    if (isBlank(text[i])) {
      if (onlyBlanksFrom(text, i)) break;
      refuseFormat(text, __LINE__);
    }
    FLQ::int64 n = 0;
    bool has_digits = false;
    bool has_point = false;
    int fraction_digits = 0;
    auto readDigits = [&](bool fraction) {
      while (i < size && isDigit(text[i])) {
        if (__builtin_mul_overflow(n, FLQ::int64{10}, &n) ||
            __builtin_add_overflow(n, FLQ::int64{text[i] - '0'}, &n)) {
          refuseRange(text, __LINE__);
        }
        if (fraction && ++fraction_digits > kMaxFractionDigits) refuseRange(text, __LINE__);
        has_digits = true;
        ++i;
      }
    };
    readDigits(false);
    if (i < size && text[i] == '.') {
      has_point = true;
      ++i;
      readDigits(true);
      if (i >= size) refuseFormat(text, __LINE__);  // ends right after "." or a fraction digit
    }
    if (i >= size) refuseFormat(text, __LINE__);  // ends after a digit
    FLQ::int64 m = 1;
    for (int d = 0; d < fraction_digits; ++d) m *= 10;

    const char designator = text[i];
    if (!time_part) {
      switch (designator) {
        case 'D':
          addItem(total, n, kMicrosPerDay, m, text);
          break;
        case 'T':
          // A number standing before "T" belongs to no unit.
          if (has_digits || has_point) refuseFormat(text, __LINE__);
          time_part = true;
          break;
        case 'Y':
        case 'M':
          refuse("M,Y not supported xs:time duration '" + text + "'", __LINE__);
        default:
          refuseFormat(text, __LINE__);
      }
    } else {
      switch (designator) {
        case 'H':
          addItem(total, n, kMicrosPerHour, m, text);
          break;
        case 'M':
          addItem(total, n, kMicrosPerMinute, m, text);
          break;
        case 'S':
          addItem(total, n, kMicrosPerSecond, m, text);
          break;
        default:
          refuseFormat(text, __LINE__);
      }
    }
    ++i;
  }
  return negative ? -total : total;
}

}  // namespace

FLQ::int64 xstimeToMicroseconds(const FLQ::rstring& date) { return __xstimeToMicroseconds(date); }

FLQ::int64 xstimeToMicroseconds(const FLQ::ustring& date) {
  return __xstimeToMicroseconds(date.toUTF8());
}

}  // namespace EXT
