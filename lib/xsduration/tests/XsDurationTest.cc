/*
 * Checks the xs:duration conversion against worked values, refusals and tracing. Each table case
 * runs under SCOPED_TRACE with its text, so a failing case names its input. Accepted texts must
 * give exact microsecond counts, including truncated fractions and values at the signed 64-bit
 * edge. Refused texts must throw the invalid-argument exception, whose message quotes the whole
 * text and whose context names the function and source. The trace test swaps in a recording log
 * handler and puts back the trace level and handler at its end.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "lib/xsduration/XsDuration.h"
#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

namespace {

using ::testing::HasSubstr;

FLQ::int64 convert(const std::string& text) { return EXT::xstimeToMicroseconds(text); }

TEST(XsDuration, WorkedValues) {
  struct Case {
    std::string text;
    FLQ::int64 micros;
  };
  // Worked values: "PT1.25H" reads n=125 and m=100, so 125 * 3'600'000'000 / 100 = 4'500'000'000.
  // "PT0.0000015S" gives 15 * 1'000'000 / 10'000'000 = 1.5, which is truncated to 1.
  const Case cases[] = {
      {"P", 0},
      {"-P", 0},
      {"PT1.5S", 1'500'000},
      {"P1DT2H", 93'600'000'000},
      {"-PT45S", -45'000'000},
      {"+ PT1M30.5S", 90'500'000},
      {"PT1.25H", 4'500'000'000},
      {"PT0.0000015S", 1},
      {"PT1H ", 3'600'000'000},
      {"PT1H\t\r\n", 3'600'000'000},
      {"PT1M", 60'000'000},
      {"- PT1S", -1'000'000},
      {"PT1H1H", 7'200'000'000},
      {"PT30S1M", 90'000'000},
      {"P1D1D", 2 * 86'400'000'000},
      {"PT.25S", 250'000},
      {"PT7.S", 7'000'000},
      {"PTS", 0},
      {"P1DT", 86'400'000'000},
      {"-PT0.5S", -500'000},
      {"PT0.0000009S", 0},
      // The largest whole seconds that fit, and one microsecond short of the 64-bit limit.
      {"PT9223372036854S", 9'223'372'036'854'000'000},
      {"PT9223372036854.775807S", std::numeric_limits<FLQ::int64>::max()},
      {"-PT9223372036854.775807S", -std::numeric_limits<FLQ::int64>::max()},
      {"PT0.000000000000000001S", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(convert(c.text), c.micros);
  }
}

TEST(XsDuration, RefusalsNameTheWholeText) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string invalid = "invalid xs:time format '";
  const std::string months = "M,Y not supported xs:time duration '";
  const std::string range = "xs:time duration out of range '";
  // "PT1.0000000000000000000S" has 19 fraction digits, one past the limit of 18, so it is refused
  // as out of range even though its value is one second. "P106751992D" passes the 64-bit maximum
  // once multiplied by the microseconds in a day.
  const Case cases[] = {
      {"", invalid},
      {" PT1S", invalid},
      {"T1S", invalid},
      {"-", invalid},
      {"p1d", invalid},
      {"P1M", months},
      {"P1Y", months},
      {"P1Y2M", months},
      {"PT1D", invalid},
      {"PT1", invalid},
      {"PT1.", invalid},
      {"PT1.5", invalid},
      {"P1W", invalid},
      {"PT1HT1M", invalid},
      {"PT1Y", invalid},
      {"PT1H 1M", invalid},
      {"PT1H x", invalid},
      {"PT-1S", invalid},
      {"--PT1S", invalid},
      // Digits that belong to no designator are refused rather than silently dropped.
      {"P5T1H", invalid},
      {"P.T1H", invalid},
      {"PT1H5 ", invalid},
      // Values beyond the signed 64-bit range.
      {"PT9223372036855S", range},
      {"P106751992D", range},
      {"PT99999999999999999999S", range},
      {"PT9223372036854S9223372036854S", range},
      {"PT1.0000000000000000000S", range},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      convert(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
      // The message must hold its prefix, the whole text and a closing quote, so a message quoting
      // only part of the input fails here.
      EXPECT_THAT(e.what(), HasSubstr(c.message + c.text + "'"));
      // The exception context carries the function text and the source name given at the throw.
      EXPECT_THAT(e.getContext(), HasSubstr("__xstimeToMicroseconds"));
      EXPECT_THAT(e.getContext(), HasSubstr("ext-flq"));
    }
  }
}

TEST(XsDuration, UnicodeFormReadsTheUtf8Text) {
  EXPECT_EQ(EXT::xstimeToMicroseconds(FLQ::ustring("-PT45S")), -45'000'000);
  try {
    // "Ä" is not a designator after a digit, so the text is refused as malformed; the message
    // quotes the UTF-8 form of the text.
    EXT::xstimeToMicroseconds(FLQ::ustring("PT1Ä"));
    ADD_FAILURE() << "accepted";
  } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
    EXPECT_THAT(e.what(), HasSubstr("'PT1Ä'"));
  }
}

TEST(XsDuration, RefusalIsTracedOnlyWhenTheTraceIsOn) {
  std::vector<FLQ::LogRecord> records;
  auto previous = FLQ::setLogHandler([&](const FLQ::LogRecord& r) { records.push_back(r); });
  const int level = FLQ::app_trace_level.load();

  // At T_OFF the refusal still throws but produces no log record.
  FLQ::app_trace_level = FLQ::T_OFF;
  EXPECT_THROW(convert("P1X"), FLQ::FLQRuntimeInvalidArgumentException);
  EXPECT_TRUE(records.empty());

  // At this level the message is traced exactly once, at level 1 under the flq_type aspect, before
  // the throw.
  FLQ::app_trace_level = FLQ::T_ERROR;
  EXPECT_THROW(convert("P1X"), FLQ::FLQRuntimeInvalidArgumentException);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].trace);
  EXPECT_EQ(records[0].level, 1);
  EXPECT_EQ(records[0].aspect, "flq_type");
  EXPECT_EQ(records[0].function, "__xstimeToMicroseconds");
  EXPECT_EQ(records[0].file, "ext-flq");
  EXPECT_EQ(records[0].text, "invalid xs:time format 'P1X'");

  // Restores the level and handler so later tests start from the global trace state they expect.
  FLQ::app_trace_level = level;
  FLQ::setLogHandler(std::move(previous));
}

}  // namespace
