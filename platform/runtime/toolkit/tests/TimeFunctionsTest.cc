/*
 * Checks toTimestamp with the YYYY_MM_DD_hh_mm_ss_mmm layout. Date-time text with milliseconds,
 * read in a named zone, becomes whole seconds since 1970 plus nanoseconds. Text or zones that do
 * not fit throw FLQRuntimeInvalidArgumentException. Each test walks a table of cases and tags
 * every failure with its text and zone.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Errors.h"
#include "platform/runtime/toolkit/TimeFunctions.h"

namespace {

using FLQ::Functions::Time::toTimestamp;
using FLQ::Functions::Time::YYYY_MM_DD_hh_mm_ss_mmm;

// 2013-05-06T10:00:00Z
constexpr FLQ::int64 kMay6 = 1367834400;

// The zone's offset is added to the text's clock time: 12:00 at UTC-02:00 and 05:00 at UTC+05:00
// both give 10:00 UTC. Before 1970 the seconds round down and the nanoseconds stay positive, so
// 23:59:59.999 on the last day of 1969 is -1 s plus 999000000 ns. Underscores serve as separators
// just as dashes, colons, T and the dot do.
TEST(ToTimestamp, ReadsFieldsAndZones) {
  struct Case {
    const char* text;
    const char* zone;
    FLQ::int64 seconds;
    FLQ::uint32 nanos;
  };
  const Case cases[] = {
      {"2013-05-06T10:00:00.000", "UTC", kMay6, 0},
      {"2013_05_06_10_00_00_500", "UTC", kMay6, 500'000'000},
      {"2013-05-06T12:00:00.000", "UTC-02:00", kMay6, 0},
      {"2013-05-06T05:00:00.000", "UTC+05:00", kMay6, 0},
      {"2013-05-06T10:30:00.000", "UTC-00:30", kMay6, 0},
      {"1970-01-01T00:00:00.000", "UTC", 0, 0},
      {"1969-12-31T23:59:59.999", "UTC", -1, 999'000'000},
      {"2000-02-29T00:00:00.000", "UTC", 951782400, 0},
      {"2013-12-31T23:59:59.001", "UTC", 1388534399, 1'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.zone);
    FLQ::timestamp t = toTimestamp(YYYY_MM_DD_hh_mm_ss_mmm, c.text, c.zone);
    EXPECT_EQ(t.getSeconds(), c.seconds);
    EXPECT_EQ(t.getNanoseconds(), c.nanos);
  }
}

// Every field must have its exact width and separators must not be digits. Days are checked
// against the month and against leap years, and hours end at 23. The zone must be UTC, or UTC with
// a sign, two-digit hours below 24 and two-digit minutes below 60.
TEST(ToTimestamp, RefusesTextsAndZonesThatDoNotFit) {
  struct Case {
    const char* text;
    const char* zone;
  };
  const Case cases[] = {
      {"2013-05-06T10:00:00", "UTC"},       // no milliseconds
      {"2013-05-06T10:00:00.5000", "UTC"},  // too long
      {"2013-5-06T10:00:00.000", "UTC"},    // wrong width
      {"2013-05-06T10:00:0x.000", "UTC"},   // not a digit
      {"2013005006T10:00:00.000", "UTC"},   // digit as separator
      {"2013-13-06T10:00:00.000", "UTC"},   // month
      {"2013-00-06T10:00:00.000", "UTC"},
      {"2013-02-29T10:00:00.000", "UTC"},  // no leap year
      {"2013-04-31T10:00:00.000", "UTC"},
      {"2013-05-00T10:00:00.000", "UTC"},
      {"2013-05-06T24:00:00.000", "UTC"},  // hours
      {"2013-05-06T25:00:00.000", "UTC"},
      {"2013-05-06T10:60:00.000", "UTC"},  // minutes
      {"2013-05-06T10:00:60.000", "UTC"},  // seconds
      {"", "UTC"},
      {"2013-05-06T10:00:00.000", "CET"},  // unknown zones
      {"2013-05-06T10:00:00.000", "UTC+2"},
      {"2013-05-06T10:00:00.000", "UTC+24:00"},
      {"2013-05-06T10:00:00.000", "UTC+02:60"},
      {"2013-05-06T10:00:00.000", "UTC*02:00"},
      {"2013-05-06T10:00:00.000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " " + c.zone);
    EXPECT_THROW(toTimestamp(YYYY_MM_DD_hh_mm_ss_mmm, c.text, c.zone),
                 FLQ::FLQRuntimeInvalidArgumentException);
  }
}

}  // namespace
