/*
 * Tests the SIRI conversion helpers: getTS for ISO 8601 time stamps, appendMillseconds,
 * isInCityRect, toBoolean, withinTime and leadsClock. getTS is checked for the forms it reads, for
 * strict refusal with exactly one log line per refusal, and for how blank values are printed.
 * LogLines swaps the log handler for the lifetime of each case, so a case can assert exactly which
 * lines it caused.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "operators/vehicle/siri-convert/SiriFunctions.h"
#include "platform/runtime/Log.h"

namespace {

namespace fn = com::orvik::qrl::pendar::lumo::main;

constexpr FLQ::int64 kMay6 = 1367834400;  // 2013-05-06T10:00:00Z

// Captures the log lines written while it lives.
class LogLines {
 public:
  // The installed handler appends each record's text to lines. setLogHandler hands back the
  // handler it replaces, which is kept in previous_.
  LogLines() {
    previous_ = FLQ::setLogHandler([this](const FLQ::LogRecord& r) { lines.push_back(r.text); });
  }
  // Putting the earlier handler back lets consecutive LogLines objects each see only the lines
  // written during their own lifetime.
  ~LogLines() { FLQ::setLogHandler(std::move(previous_)); }
  std::vector<std::string> lines;

 private:
  FLQ::LogHandler previous_;
};

TEST(GetTS, ReadsZuluOffsetAndZonelessTimes) {
  struct Case {
    const char* text;
    FLQ::int64 seconds;
    FLQ::uint32 millis;
  };
  // Every case but the last names the same instant in another form, and a zoneless time is read as
  // UTC. For example, 05:00:00-05:00 is 05:00 plus 5 h, which is 10:00Z, and 10:30:00+00:30 is
  // 10:30 minus 30 min, which is 10:00Z.
  const Case cases[] = {
      {"2013-05-06T10:00:00Z", kMay6, 0},
      {"2013-05-06T12:00:00+02:00", kMay6, 0},
      {"2013-05-06T05:00:00-05:00", kMay6, 0},
      {"2013-05-06T10:00:00", kMay6, 0},
      {"2013-05-06T10:00:00.5Z", kMay6, 500},
      {"2013-05-06T10:00:00.25", kMay6, 250},
      {"2013-05-06T10:00:00.125+00:00", kMay6, 125},
      {"2013-05-06T10:30:00+00:30", kMay6, 0},
      {"2004-12-17T09:30:47-05:00", 1103293847, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A fresh capture per case makes the empty-log check apply to this case alone.
    LogLines log;
    FLQ::timestamp ts;
    ASSERT_TRUE(fn::getTS(c.text, "recordTime", "dvj", "frame", ts));
    EXPECT_EQ(ts.getSeconds(), c.seconds);
    // Fractions are compared in nanoseconds: ".125" gives 125 ms, so 125'000'000 ns, and ".5"
    // gives 500'000'000 ns.
    EXPECT_EQ(ts.getNanoseconds(), c.millis * 1'000'000u);
    EXPECT_TRUE(log.lines.empty());
  }
}

// Each refused text must make getTS return false, leave the target untouched and log exactly one
// line naming the field, the text, the journey and the frame.
TEST(GetTS, RefusesEveryFormStrictlyAndLogsIt) {
  const char* cases[] = {
      "2013-05-06T10:00:00.1234",  // four fraction digits
      "2013-05-06T10:00:00.1234Z",
      "2013-05-06T10:00:00.Z",  // a point without digits
      "2013-5-6T10:00:00",      // short fields
      "0999-05-06T10:00:00",    // year starting with 0
      "2013-05-06T25:00:00",    // hours out of range, in every form
      "2013-05-06T25:00:00Z",
      "2013-05-06T25:00:00+02:00",
      "2013-05-06T10:61:00Z",
      "2013-05-06T10:00:61-01:00",
      "2013-02-30T10:00:00Z",       // no such day
      "2013-05-06T10:00:00+2:00:",  // offset of the right length but no hh:mm
      "2013-05-06T10:00:00+25:00",
      "2013-05-06 10:00:00Z",
      "garbageZ",
      "Z",
      "x+02:00",
      "2013-05-06T10:00:00z",
      "2013/05/06T10:00:00Z",  // separators the reading of the fields alone would let through
      "2013-05-06t10:00:00",
      "2013-05-06T10.00.00",
      "2013-13-06T10:00:00Z",  // month and day out of range
      "2013-05-32T10:00:00Z",
      " 2013-05-06T10:00:00",
      "2013-05-06T10:00:00\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    LogLines log;
    // The target is seeded with a non-default value so that a partial write before the refusal
    // would show.
    FLQ::timestamp ts(7, 0);
    EXPECT_FALSE(fn::getTS(text, "recordTime", "dvj 1", "2013-05-06", ts));
    EXPECT_EQ(ts, FLQ::timestamp(7, 0));  // left unchanged
    ASSERT_EQ(log.lines.size(), 1u);
    // The message carries the field name, the text exactly as given, then the
    // datedVehicleJourneyRef and dataFrameRef arguments in that order.
    EXPECT_EQ(log.lines[0],
              std::string("[SiriHandler::getTS] BQRZW0007E - The time stamp string for "
                          "the field of recordTime is not valid: ") +
                  text +
                  " (The corresponding datedVehicleJourneyRef is dvj 1, the "
                  "dataFrameRef is 2013-05-06).");
  }
}

// Empty and whitespace-only values are printed as '' in the message, both for the text and for the
// frame: "" and "  " as text, " " and "" as frame.
TEST(GetTS, BlankTextsAndFramesAreLoggedAsQuotes) {
  LogLines log;
  FLQ::timestamp ts;
  EXPECT_FALSE(fn::getTS("", "validTime", "d", " ", ts));
  EXPECT_FALSE(fn::getTS("  ", "validTime", "d", "", ts));
  ASSERT_EQ(log.lines.size(), 2u);
  for (const std::string& line : log.lines) {
    EXPECT_THAT(line, ::testing::HasSubstr("is not valid: '' (The corresponding"));
    EXPECT_THAT(line, ::testing::HasSubstr("the dataFrameRef is '')."));
  }
}

// A missing or empty fraction becomes .000, one or two digits are right-padded with zeros, and
// three digits are kept. More than three digits are left as they are, and an empty string gets
// ".000" alone.
TEST(AppendMillseconds, PadsTheFractionToThreeDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"10:00:00", "10:00:00.000"},
      {"10:00:00.", "10:00:00.000"},
      {"10:00:00.5", "10:00:00.500"},
      {"10:00:00.25", "10:00:00.250"},
      {"10:00:00.125", "10:00:00.125"},
      {"10:00:00.1234", "10:00:00.1234"},
      {"", ".000"},
  };
  for (const auto& [text, expected] : cases) {
    FLQ::rstring t = text;
    fn::appendMillseconds(t);
    EXPECT_EQ(t, expected) << text;
  }
}

TEST(IsInCityRect, BoundsAreInsideAndNaNIsOutside) {
  // The edges count as inside. Latitude 60.3, equal to the north bound, is inside, while 60.31 is
  // outside, and the same holds at each of the four bounds.
  const FLQ::blist<FLQ::float64, 4> rect{60.3, 60.1, 25.2, 24.8};  // north, south, east, west
  const double nan = std::nan("");
  struct Case {
    double lat, lon;
    bool inside;
  };
  const Case cases[] = {
      {60.2, 25.0, true},   {60.3, 25.0, true},   {60.1, 25.0, true},   {60.2, 25.2, true},
      {60.2, 24.8, true},   {60.31, 25.0, false}, {60.09, 25.0, false}, {60.2, 25.21, false},
      {60.2, 24.79, false}, {nan, 25.0, false},   {60.2, nan, false},   {0, 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fn::isInCityRect(c.lat, c.lon, rect), c.inside) << c.lat << "," << c.lon;
  }
  // A NaN bound makes its comparison fail, so even a central point is reported outside.
  EXPECT_FALSE(fn::isInCityRect(60.2, 25.0, {nan, 60.1, 25.2, 24.8}));
}

// Only the exact words true and yes pass, in any letter case. A leading space, "1" or an extra
// letter gives false.
TEST(ToBoolean, TrueAndYesInAnyCase) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"True", true}, {"YES", true},    {"yes", true}, {"false", false},
      {"", false},    {"1", false},   {" true", false}, {"no", false}, {"truee", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(fn::toBoolean(text), expected) << text;
}

// withinTime keeps the newest seconds seen in its first argument across calls. A time passes when
// it is at most threshold seconds behind that value, and a later time raises it. Tracing "lag of
// 60": 140 equals 200 minus 60 and passes, 139 fails, and 201 raises newest to 201. A threshold of
// -1 passes everything and leaves newest at 0.
TEST(WithinTime, FreshnessOverAllVehicles) {
  struct Step {
    FLQ::int64 seconds;
    bool passes;
    FLQ::int64 newest_after;
  };
  struct Case {
    const char* name;
    FLQ::int64 threshold;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"lag of 60",
       60,
       {{100, true, 100}, {200, true, 200}, {140, true, 200}, {139, false, 200}, {201, true, 201}}},
      {"off", -1, {{100, true, 0}, {5, true, 0}}},
      {"zero lag", 0, {{100, true, 100}, {100, true, 100}, {99, false, 100}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FLQ::int64 newest = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.seconds);
      // Every step carries 999'999'999 ns, which shows that only whole seconds count: 139.999…
      // still fails against 200 with a lag of 60.
      EXPECT_EQ(fn::withinTime(newest, FLQ::timestamp(s.seconds, 999'999'999), c.threshold),
                s.passes);
      EXPECT_EQ(newest, s.newest_after);
    }
  }
  // With both newest and threshold at the int64 maximum, an old time of 100 must still pass rather
  // than fail through overflow.
  FLQ::int64 newest = std::numeric_limits<FLQ::int64>::max();
  EXPECT_TRUE(
      fn::withinTime(newest, FLQ::timestamp(100, 0), std::numeric_limits<FLQ::int64>::max()));
}

// leadsClock is true when the whole seconds lie past now + lead. now+300 with a fraction does not
// lead, while now+301 does. A lead of 0 counts now+1 as leading, a lead of -1 turns the check off,
// and when now + lead would overflow the maximum, nothing leads.
TEST(LeadsClock, WholeSecondsPastTheLead) {
  constexpr FLQ::int64 kMax = std::numeric_limits<FLQ::int64>::max();
  struct Case {
    FLQ::int64 seconds;
    FLQ::uint32 nanos;
    FLQ::int64 now;
    FLQ::int64 lead;
    bool leads;
  };
  const Case cases[] = {
      {kMay6 + 300, 999'999'999, kMay6, 300, false},  // within by the fraction
      {kMay6 + 301, 0, kMay6, 300, true},
      {kMay6 + 86400, 0, kMay6, 300, true},
      {kMay6 + 1, 0, kMay6, 0, true},
      {kMay6 + 86400, 0, kMay6, -1, false},  // no guard
      {kMax, 0, kMax - 10, 300, false},      // now + lead overflows: nothing lies past it
  };
  for (const Case& c : cases) {
    // The trace shows the gap in seconds between the time stamp and now.
    SCOPED_TRACE(c.seconds - c.now);
    EXPECT_EQ(fn::leadsClock(FLQ::timestamp(c.seconds, c.nanos), c.now, c.lead), c.leads);
  }
}

}  // namespace
