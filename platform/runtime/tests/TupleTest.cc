/*
 * Checks the record machinery on Everything: its descriptor and registry entry, attribute access
 * by position and by name, equality, hashing and cloning, the text form, and text and binary round
 * trips. sample() fills every attribute with values at their edges (the largest uint64, escaped
 * quotes and a newline, non-ASCII text, a zero byte, an empty inner list), so each path meets
 * them. A truncated binary form must be refused.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Tuple.h"
#include "platform/runtime/tests/TestRecords.h"

namespace {

using flqtest::Everything;
using flqtest::Point;
using flqtest::StopPair;

// Gives the same values on every call, so two samples compare equal and hash alike.
Everything sample() {
  Everything e;
  e.i16 = -7;
  e.u64 = 18446744073709551615ULL;
  e.f32 = 0.1f;
  e.flag = true;
  e.raw = "say \"hi\"\n";
  e.text = "Zürich Hbf – 東京";
  e.when = FLQ::timestamp(1700000000, 500, 3);
  // The explicit length of 2 keeps the leading zero byte, which a plain C-string constructor would
  // stop at.
  e.bytes = FLQ::blob(std::string_view("\x00\xff", 2));
  e.nested = {{1, 2}, {}, {3}};
  e.bounded = {1, 2};
  StopPair key;
  key.startStopRef = "A";
  key.endStopRef = "Bö";
  Point p;
  p.latitude = 47.5;
  p.longitude = 8.25;
  // The key holds non-ASCII text and the list holds two equal points, so the map reaches into
  // nested records.
  e.links[key] = {p, p};
  e.level.setValue("high");
  e.where = p;
  return e;
}

TEST(Tuple, DescriptorGivesTypeStringAndAttributesInOrder) {
  Everything e;
  EXPECT_EQ(e.getTypeString(), Everything::kTypeString);
  // Thirteen attributes make 12 the last valid index, so 13 must throw.
  ASSERT_EQ(e.getNumberOfAttributes(), 13u);
  EXPECT_EQ(e.getAttributeName(0), "i16");
  EXPECT_EQ(e.getAttributeName(12), "where");
  EXPECT_EQ(FLQ::TupleRegistry::instance().find(Everything::kTypeString), &Everything::descriptor());
  EXPECT_THROW(e.getAttributeValue(13), FLQ::FLQRuntimeIndexOutOfBoundsException);
  EXPECT_THROW(e.getAttributeValue("nope"), FLQ::FLQRuntimeInvalidArgumentException);
}

TEST(Tuple, AccessByPositionAndByNameReachTheSameMember) {
  Everything e = sample();
  // Comparing addresses shows that access returns a reference to the member itself, which the
  // write through "i16" below relies on.
  EXPECT_EQ(&e.getAttributeValue(5).as<FLQ::ustring>(), &e.text);
  EXPECT_EQ(&e.getAttributeValue("text").as<FLQ::ustring>(), &e.text);
  e.getAttributeValue("i16").as<FLQ::int16>() = 12;
  EXPECT_EQ(e.i16, 12);
  // Asking for the wrong type throws instead of reading the int16 as an int32.
  EXPECT_THROW(e.getAttributeValue("i16").as<FLQ::int32>(), FLQ::FLQRuntimeInvalidArgumentException);
}

TEST(Tuple, EqualityHashAndClone) {
  Everything a = sample();
  Everything b = sample();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.hashCode(), b.hashCode());
  auto c = a.clone();
  EXPECT_TRUE(c->equals(a));
  // Changing one element deep in a nested list must make the records unequal.
  b.nested[2].push_back(4);
  EXPECT_FALSE(a == b);
  EXPECT_FALSE(a.equals(Point()));
}

TEST(Tuple, TextForm) {
  Point p;
  p.latitude = 1.5;
  p.longitude = -0.25;
  EXPECT_EQ(p.toString(), "{latitude=1.5,longitude=-0.25}");
  Everything e = sample();
  // With the map emptied, the expected text stays independent of the map's contents.
  e.links.clear();
  EXPECT_EQ(e.toString(),
            "{i16=-7,u64=18446744073709551615,f32=0.1,flag=true,raw=\"say \\\"hi\\\"\\n\","
            "text=\"Zürich Hbf – 東京\",when=(1700000000,500,3),bytes=[0,255],"
            "nested=[[1,2],[],[3]],bounded=[1,2],links={},level=high,"
            "where={latitude=47.5,longitude=8.25}}");
}

TEST(Tuple, TextAndBinaryRoundTrip) {
  Everything e = sample();
  Everything from_text;
  std::string text = e.toString();
  FLQ::TextReader in(text);
  from_text.readText(in);
  EXPECT_TRUE(from_text == e) << from_text.toString();

  std::string bytes;
  FLQ::ByteWriter w(bytes);
  e.serialize(w);
  // The target record is created from its type string alone, as a receiver without the static type
  // would do.
  auto fresh = FLQ::TupleRegistry::instance().find(Everything::kTypeString)->create();
  FLQ::ByteReader r(bytes);
  fresh->deserialize(r);
  // The reader must have used every byte, so nothing is left over or read twice.
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(fresh->equals(e));
}

TEST(Tuple, TruncatedBinaryIsRefused) {
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  sample().serialize(w);
  // Cutting the bytes in half ends the data inside a value, so deserialize must throw rather than
  // read past the end.
  bytes.resize(bytes.size() / 2);
  Everything e;
  FLQ::ByteReader r(bytes);
  EXPECT_THROW(e.deserialize(r), FLQ::FLQRuntimeException);
}

}  // namespace
