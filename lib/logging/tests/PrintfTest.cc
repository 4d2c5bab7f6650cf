// printf-style arguments of catalogue messages, ZWLogV and the integer texts.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "lib/logging/tests/LogCapture.h"

namespace ZWLogger::testing {
namespace {

class PrintfTest : public LogCapture {
 protected:
  // FormatMessage with the printf-style list of this call.
  static std::string format(const char* id, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    FLQ::ustring result;
    bool filled = Logger::GetInstance()->FormatMessage(result, id, fmt, args);
    va_end(args);
    EXPECT_TRUE(filled);
    return result.toUTF8();
  }
};

constexpr const char* kShape =
    "BQRZW0020E";  // Vehicle offset {0} out of range [{1},{2}] for the journey shape {3}.

// Builds the expected BQRZW0020E line from the four placeholder texts.
std::string shapeLine(const std::string& a, const std::string& b, const std::string& c,
                      const std::string& d) {
  return std::string(kShape) + " - Vehicle offset " + a + " out of range [" + b + "," + c +
         "] for the journey shape " + d + ".";
}

TEST_F(PrintfTest, TokensFillTheArguments) {
  const std::string unformatted = shapeLine("{0}", "{1}", "{2}", "{3}");
  // Tokens follow each other without separators, one per placeholder. Hex tokens print "0x" and
  // uppercase digits: 255 becomes "0xFF".
  EXPECT_EQ(format(kShape, "%d%s%lx%u", 5, "a", 255ul, 9u), shapeLine("5", "a", "0xFF", "9"));
  EXPECT_EQ(format(kShape, "%ld%lu%llx%x", -5l, 18446744073709551615ul, 4096ull, 0xabcu),
            shapeLine("-5", "18446744073709551615", "0x1000", "0xABC"));
  // %S reads char16_t text and a null prints "(null)". %c keeps only the low byte, so 'Q' + 256 =
  // 337 prints "Q".
  EXPECT_EQ(format(kShape, "%S%S%c%p", u"Straße", static_cast<const char16_t*>(nullptr), 'Q' + 256,
                   reinterpret_cast<void*>(0x1f)),
            shapeLine("Straße", "(null)", "Q", "0x1F"));
  // Byte texts are UTF-8; a null one is empty.
  EXPECT_EQ(format(kShape, "%s%s%d-%d", "Zürich", static_cast<const char*>(nullptr), 1, 2),
            shapeLine("Zürich", "", "1", "2"));
  // Numbers stored as numbers take the default locale's format (en_US here).
  EXPECT_EQ(format(kShape, "%d%e%lld%u", 3000, 2.5, -1234567ll, 3000u),
            shapeLine("3,000", "2.5", "-1,234,567", "3000"));
  // Missing tokens leave their placeholders; no format, an empty one and refused ones give the
  // text unformatted.
  EXPECT_EQ(format(kShape, "%d", 7), shapeLine("7", "{1}", "{2}", "{3}"));
  // A null or empty format, a space, text before the first '%', an unknown letter, a trailing
  // character, an incomplete "%l" and "%%z" are each refused as a whole, and the arguments are
  // ignored.
  for (const char* refused :
       {static_cast<const char*>(nullptr), "", "%d %s", "d%s", "%q", "%lu-", "%l", "%%z"}) {
    SCOPED_TRACE(refused ? refused : "null");
    EXPECT_EQ(format(kShape, refused, 1, 2), unformatted);
  }
  // A doubled percent sign is no escape: "%%d" is one token.
  EXPECT_EQ(format(kShape, "%%d%%d", 1, 2), shapeLine("1", "2", "{2}", "{3}"));
  // An unknown id still counts as filled and gives the id followed by " - ".
  EXPECT_EQ(format("BQRZW0000X", "%d", 1), "BQRZW0000X - ");
}

TEST_F(PrintfTest, TokensBeyondTheSlotsReadNothing) {
  std::string fmt;
  // 300 tokens, but only 256 int arguments are passed below.
  for (int i = 0; i < 300; ++i) fmt += "%d";
  // Only 256 values are read; the call must neither overrun the slots nor the list.
  auto call = [&](auto... v) { return format(kShape, fmt.c_str(), v...); };
  // std::apply expands the 256-element array into 256 separate variadic arguments, each 4.
  std::string line = std::apply(call, [&] {
    std::array<int, 256> a{};
    a.fill(4);
    return a;
  }());
  EXPECT_EQ(line, shapeLine("4", "4", "4", "4"));
}

TEST_F(PrintfTest, ZWLogVWritesIdCommaAndExpansionAtTrace) {
  setLevels(FLQ::L_TRACE, FLQ::L_TRACE);
  // The source and level arguments do not show: the record is always at trace, with text id + ", "
  // + expansion.
  ZWLogV("ignored", ZWLogLevel::error, "BQRZW0020E", "%d", 7);
  // A null id leaves nothing before the comma.
  ZWLogV(nullptr, ZWLogLevel::info, nullptr, "%s-%u", "x", 3u);
  auto r = records();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].text, "BQRZW0020E, 7");
  EXPECT_EQ(r[0].level, FLQ::L_TRACE);
  EXPECT_EQ(r[0].aspect, "ZWLogV");
  EXPECT_EQ(r[0].function, "ZWLogV");
  // The file names the logging library here, not the caller.
  EXPECT_EQ(r[0].file, "ZWLogger.cc");
  EXPECT_EQ(r[1].text, ", x-3");

  clear();
  // logger_level at debug drops the trace-level record, even though the maximum is trace.
  setLevels(FLQ::L_TRACE, FLQ::L_DEBUG);
  ZWLogV("X", ZWLogLevel::error, "BQRZW0020E", "%d", 7);
  EXPECT_TRUE(records().empty());
}

TEST_F(PrintfTest, ZWLogVCapsTheTextAt1023Characters) {
  setLevels(FLQ::L_TRACE, FLQ::L_TRACE);
  const std::string ascii(2000, 'x');
  const std::string umlauts = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) s += "ü";
    return s;
  }();
  ZWLogV("X", ZWLogLevel::info, "BQRZW0020E", "%s", ascii.c_str());
  // 12 bytes of "BQRZW0020E, " plus 1011 gives exactly 1023, so the capped and uncapped texts
  // match.
  ZWLogV("X", ZWLogLevel::info, "BQRZW0020E", "%s", ascii.substr(0, 1011).c_str());
  // 12 + 2 * 505 = 1022 bytes fit; the next two-byte character would cross the cap.
  ZWLogV("X", ZWLogLevel::info, "BQRZW0020E", "%s", umlauts.c_str());
  // Here the cap cuts inside the id itself, so neither the comma nor the tail appears.
  ZWLogV("X", ZWLogLevel::info, std::string(1500, 'I').c_str(), "%s", "tail");
  auto r = records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].text, "BQRZW0020E, " + ascii.substr(0, 1011));
  EXPECT_EQ(r[0].text.size(), 1023u);
  EXPECT_EQ(r[1].text, r[0].text);
  EXPECT_EQ(r[2].text.size(), 1022u);
  EXPECT_TRUE(FLQ::ustring::isValidUTF8(r[2].text));
  EXPECT_EQ(r[3].text, std::string(1023, 'I'));
}

TEST(IntegerTextTest, Converters) {
  // Each converter writes into buffer and returns a pointer that can be read as a string; the
  // cases include INT32_MIN and INT64_MIN.
  char buffer[80];
  struct Case {
    std::string got;
    std::string expected;
  };
  const Case cases[] = {
      {itoa(0, buffer), "0"},
      {itoa(7, buffer), "7"},
      {itoa(-42, buffer), "-42"},
      {itoa(INT32_MIN, buffer), "-2147483648"},
      {itoa(INT32_MAX, buffer), "2147483647"},
      {uitoa(100, buffer), "100"},
      {uitoa(UINT32_MAX, buffer), "4294967295"},
      {ltoa(INT64_MIN, buffer), "-9223372036854775808"},
      {ltoa(1000000000000ll, buffer), "1000000000000"},
      {ultoa(UINT64_MAX, buffer), "18446744073709551615"},
      {ultoa(9, buffer), "9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);

  struct RadixCase {
    FLQ::uint64 value;
    FLQ::int32 radix;
    std::string text;
  };
  // Base 16 adds "0x" with uppercase digits, while bases 2, 10 and 36 add no prefix: 35 in base 36
  // is "Z". Radix 0, 1, -16 and 37 give an empty text.
  const RadixCase radix_cases[] = {
      {255, 16, "0xFF"},
      {0, 10, "0"},
      {5, 2, "101"},
      {35, 36, "Z"},
      {UINT64_MAX, 2, std::string(64, '1')},
      {UINT64_MAX, 16, "0xFFFFFFFFFFFFFFFF"},
      {10, 0, ""},
      {10, 1, ""},
      {10, -16, ""},
      {10, 37, ""},
  };
  for (const auto& c : radix_cases) {
    SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
    // Filling the buffer with '#' first makes a missing terminator show up as stray '#'
    // characters.
    std::memset(buffer, '#', sizeof buffer);
    // The return value is the length of the text written, 0 for a refused radix.
    EXPECT_EQ(uitora(c.value, buffer, c.radix), static_cast<FLQ::int32>(c.text.size()));
    EXPECT_EQ(std::string(buffer), c.text);
  }
}

}  // namespace
}  // namespace ZWLogger::testing
