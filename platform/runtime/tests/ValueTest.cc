/*
 * Checks value types one at a time: ustring's UTF-8 checks and code-point order, timestamp order,
 * list index errors and insert positions, maps keyed by records, flq_cast from text, and the float
 * text form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/runtime/Cast.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Ustring.h"
#include "platform/runtime/ValueTraits.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

TEST(Ustring, RefusesInvalidUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  // The invalid cases cover a stray continuation byte, an overlong form, a surrogate, a code point
  // above the range, and a cut-off sequence.
  const Case cases[] = {
      {"ascii", "abc", true},
      {"two-byte", "\xc3\xa4", true},
      {"four-byte", "\xf0\x9f\x9a\x8c", true},
      {"lone continuation", "\x80", false},
      {"overlong slash", "\xc0\xaf", false},
      {"surrogate", "\xed\xa0\x80", false},
      {"above U+10FFFF", "\xf4\x90\x80\x80", false},
      {"truncated", "\xe2\x82", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FLQ::ustring::isValidUTF8(c.bytes), c.valid);
    if (!c.valid) {
      // Invalid bytes are refused when the ustring is built, not only by isValidUTF8.
      EXPECT_THROW(FLQ::ustring{c.bytes}, FLQ::FLQRuntimeInvalidArgumentException);
    }
  }
}

TEST(Ustring, OrdersByCodePoint) {
  // U+FF21 sorts after U+00E9 by code point; UTF-16 code-unit order of a surrogate pair would not.
  EXPECT_LT(FLQ::ustring("\xc3\xa9"), FLQ::ustring("\xef\xbc\xa1"));
  EXPECT_LT(FLQ::ustring("\xef\xbc\xa1"), FLQ::ustring("\xf0\x9f\x9a\x8c"));
  // "Zürich" has 7 bytes, since ü takes two, but length() counts 6 code points.
  EXPECT_EQ(FLQ::ustring("Zürich").length(), 6u);
}

TEST(Timestamp, OrdersBySecondsThenNanoseconds) {
  EXPECT_LT(FLQ::timestamp(1, 999999999), FLQ::timestamp(2, 0));
  EXPECT_LT(FLQ::timestamp(2, 0), FLQ::timestamp(2, 1));
  // The third field differs (5 and 9), yet the timestamps compare equal.
  EXPECT_EQ(FLQ::timestamp(2, 1, 5), FLQ::timestamp(2, 1, 9));
}

TEST(List, IndexErrorAndInsertPositions) {
  FLQ::list<int> l{1, 2};
  EXPECT_THROW(l.at(2), FLQ::FLQRuntimeIndexOutOfBoundsException);
  // Out-of-range positions clamp: -5 inserts at the front, giving {0,1,2}, and 99 appends, giving
  // {0,1,2,3}.
  l.insertAt(-5, 0);
  l.insertAt(99, 3);
  EXPECT_EQ(l, (FLQ::list<int>{0, 1, 2, 3}));
  FLQ::blist<int, 2> b{1, 2};
  // A blist bounded at 2 that is already full throws on a third element.
  EXPECT_THROW(b.push_back(3), FLQ::FLQRuntimeIndexOutOfBoundsException);
}

TEST(Map, BracketInsertsDefaultAndRecordKeysWork) {
  FLQ::map<flqtest::StopPair, int> m;
  flqtest::StopPair k;
  k.startStopRef = "a";
  // Reading a missing key through operator[] inserts a default value, 0.
  EXPECT_EQ(m[k], 0);
  m[k] = 3;
  flqtest::StopPair same = k;
  // A copy of the key finds the entry, so lookup compares record values.
  EXPECT_EQ(m.at(same), 3);
}

TEST(Cast, ConvertsWholeValuesOnly) {
  EXPECT_EQ(FLQ::flq_cast<FLQ::int32>("-42"), -42);
  EXPECT_EQ(FLQ::flq_cast<FLQ::uint16>("65535"), 65535);
  EXPECT_EQ(FLQ::flq_cast<FLQ::int64>("9000000000"), 9000000000LL);
  EXPECT_DOUBLE_EQ(FLQ::flq_cast<FLQ::float64>("2.5"), 2.5);
  EXPECT_TRUE(FLQ::flq_cast<FLQ::boolean>("true"));
  // Each input fails differently: no digits, trailing text, 65536 one past the uint16 maximum, and
  // a fraction for an integer type.
  for (const char* bad : {"abc", "12x", "65536", "1.5"}) {
    SCOPED_TRACE(bad);
    try {
      FLQ::flq_cast<FLQ::uint16>(bad);
      ADD_FAILURE() << "no exception";
    } catch (const FLQ::FLQRuntimeInvalidArgumentException& e) {
      EXPECT_NE(std::string(e.what()).find("QDVMR5057E"), std::string::npos) << e.what();
    }
  }
  // "yes" is not accepted as a boolean.
  EXPECT_THROW(FLQ::flq_cast<FLQ::boolean>("yes"), FLQ::FLQRuntimeInvalidArgumentException);
}

TEST(FloatText, RoundTripsShortestForm) {
  for (double v : {0.1, 1e20, -3.0, 47.123456789012345, std::nan("")}) {
    std::string t = FLQ::toText(v);
    double back = FLQ::fromText<double>(t);
    // NaN never equals itself, so its round trip is checked with isnan.
    if (std::isnan(v)) EXPECT_TRUE(std::isnan(back));
    else EXPECT_EQ(back, v) << t;
  }
  // The text uses the shortest form that reads back exactly, so 0.1 gives "0.1", not a longer run
  // of digits.
  EXPECT_EQ(FLQ::toText(0.1), "0.1");
}

}  // namespace
