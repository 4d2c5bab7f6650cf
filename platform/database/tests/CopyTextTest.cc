// COPY's text format: what the encoder writes for texts and whole records (no server needed).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/database/PostgresCopy.h"
#include "platform/database/testing/TestRows.h"

namespace lumo::database {
namespace {

TEST(CopyText, EscapesWhatWouldEndAColumnOrALineOrReadAsNull) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "bus-7", "bus-7"},
      {"empty", "", ""},
      {"tab", "a\tb", "a\\tb"},
      {"newline", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"backslash", "a\\b", "a\\\\b"},
      {"null marker", "\\N", "\\\\N"},
      {"end marker", "\\.", "\\\\."},
      {"only escapes", "\t\n\\", "\\t\\n\\\\"},
      {"non-ASCII kept as UTF-8", "Åby \xF0\x9F\x9A\x8C", "Åby \xF0\x9F\x9A\x8C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x";
    appendCopyText(out, c.text);
    EXPECT_EQ(out, "x" + c.expected);
  }
}

TEST(CopyText, LineHoldsEveryColumnInOrder) {
  testing::TestVehicleActivityRow r = testing::vehicleRow(0);
  r.recordTime = FLQ::timestamp(-2, 5);
  r.longitude = std::numeric_limits<double>::quiet_NaN();
  r.latitude = -std::numeric_limits<double>::infinity();
  r.delay = "";
  r.atStop = "t\tab";
  BoundColumns columns(
      {"recordTime", "validTime", "vehicle", "longitude", "latitude", "delay", "atStop"});
  std::string line;
  appendCopyLine(line, columns, r);
  EXPECT_EQ(line, "-1999999995\t1700000060000000000\tbus-0\tNaN\t-Infinity\t\tt\\tab\n");
}

struct WithBlob : FLQ::TupleBase<WithBlob> {
  FLQ::int32 n = 0;
  FLQ::blob bytes;
  FLQ_TUPLE(WithBlob, "tuple<int32 n,blob bytes>", n, bytes)
};

struct NamedNumber : FLQ::TupleBase<NamedNumber> {
  FLQ::rstring name;
  FLQ::int64 n = 0;
  FLQ_TUPLE(NamedNumber, "tuple<rstring name,int64 n>", name, n)
};

// A missing attribute and one without column form are errors of the record, and the columns read
// the next record of another type afresh.
TEST(BoundColumns, MissingOrUnsupportedAttributesThrowAndTheNextTypeIsReadAfresh) {
  BoundColumns columns({"n", "bytes"});
  WithBlob with_blob;
  EXPECT_THROW(columns.value(with_blob, 0), UnsupportedValue);
  EXPECT_THROW(columns.value(testing::vehicleRow(0), 0), FLQ::FLQRuntimeInvalidArgumentException);
  BoundColumns just_n({"n"});
  with_blob.n = -7;
  EXPECT_EQ(just_n.value(with_blob, 0).integer, -7);
  NamedNumber named;  // "n" at another position and of another type
  named.n = 12345678901LL;
  EXPECT_EQ(just_n.value(named, 0).integer, 12345678901LL);
}

}  // namespace
}  // namespace lumo::database
