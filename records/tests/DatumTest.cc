/*
 * Exercises the Datum enumeration. Each literal's ordinal and name must round-trip through the
 * ordinal constructor, the name constructor and the text form. Comparison must follow ordinal
 * order, also through the FLQ::Enum base. Unknown names or ordinals must throw and leave the value
 * unchanged.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Errors.h"
#include "platform/runtime/ValueTraits.h"
#include "records/Datum.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::Datum;

TEST(Datum, LiteralsHaveTheirOrdinalsAndNames) {
  struct Case {
    const Datum& value;
    FLQ::uint32 ordinal;
    const char* name;
  };
  const Case cases[] = {{Datum::Wgs84, 0, "Wgs84"},
                        {Datum::Airy1830, 1, "Airy1830"},
                        {Datum::Grs80, 2, "Grs80"},
                        {Datum::Intl1924, 3, "Intl1924"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.value.getIndex(), c.ordinal);
    EXPECT_EQ(c.value.getValue(), c.name);
    EXPECT_EQ(Datum(c.ordinal), c.value);
    EXPECT_EQ(Datum(c.name), c.value);
    EXPECT_EQ(FLQ::fromText<Datum>(FLQ::toText(c.value)), c.value);
  }
  // Default construction gives ordinal 0, and the type string lists the literals in ordinal order.
  EXPECT_EQ(Datum(), Datum::Wgs84);
  EXPECT_EQ(FLQ::ValueTraits<Datum>::typeName(), "enum{Wgs84,Airy1830,Grs80,Intl1924}");
}

TEST(Datum, ComparesByOrdinalAlsoThroughTheBase) {
  EXPECT_GT(Datum::Grs80, Datum::Airy1830);
  EXPECT_LT(Datum::Wgs84, Datum::Intl1924);
  EXPECT_LE(Datum::Grs80, Datum::Grs80);
  EXPECT_GE(Datum::Intl1924, Datum::Grs80);
  EXPECT_NE(Datum::Wgs84, Datum::Airy1830);

  // Through a base reference and through a clone, comparison still goes by ordinal: Grs80 (2) is
  // greater than Airy1830 (1).
  const FLQ::Enum& airy = Datum::Airy1830;
  std::unique_ptr<FLQ::Enum> grs(Datum::Grs80.clone());
  EXPECT_TRUE(*grs > airy);
  EXPECT_TRUE(Datum::Airy1830 == airy);
  EXPECT_TRUE(Datum::Wgs84 < *grs);
  EXPECT_EQ(grs->getValue(), "Grs80");
}

TEST(Datum, RefusesUnknownLiteralsAndOrdinals) {
  EXPECT_THROW(Datum(4u), FLQ::FLQRuntimeInvalidArgumentException);
  // Names match case-sensitively, so WGS84 is refused even though Wgs84 exists.
  EXPECT_THROW(Datum("WGS84"), FLQ::FLQRuntimeInvalidArgumentException);
  Datum d = Datum::Grs80;
  // A refused setValue must keep the earlier value, as the next check shows.
  EXPECT_THROW(d.setValue("Other"), FLQ::FLQRuntimeInvalidArgumentException);
  EXPECT_EQ(d, Datum::Grs80);
}

}  // namespace
