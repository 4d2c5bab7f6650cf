// One table over every record type: the expected type strings are written out here independently of
// the declarations, and each type is driven through the runtime's record operations with a sample
// whose every attribute is set (non-ASCII text, nested lists, maps with record keys included).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "records/RecordTypes.h"

namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

// ---- Samples: every attribute set to a value derived from `seed`; another seed gives other
// values.

template <class T>
void fill(T& v, int seed);

// Value-initialises a T and has fill set every attribute from seed, so two calls with the same
// seed give equal records.
template <class T>
T sampleOf(int seed) {
  T v{};
  fill(v, seed);
  return v;
}

// Chooses at compile time by attribute type. A bool takes the seed's parity. Numbers take
// seed*3+1, so seed 1 gives 4, or 4.125 for floating types. Strings embed the seed, timestamps
// shift seconds and nanoseconds by it, and nested records recurse.
template <class T>
void fillValue(T& v, int seed) {
  if constexpr (std::is_same_v<T, bool>) {
    v = seed % 2 != 0;
  } else if constexpr (std::is_arithmetic_v<T>) {
    v = static_cast<T>(seed * 3 + 1);
    if constexpr (std::is_floating_point_v<T>) v += static_cast<T>(0.125);
  } else if constexpr (std::is_same_v<T, FLQ::rstring>) {
    // The embedded double quotes check that the text form can write quoted content and read it
    // back.
    v = "BQRZW \"" + std::to_string(seed) + "\"";
  } else if constexpr (std::is_same_v<T, FLQ::ustring>) {
    // Non-ASCII letters and a multi-byte dash check that ustring attributes keep their code points
    // through both the text and binary forms.
    v = FLQ::ustring("Zürich – 東京 " + std::to_string(seed));
  } else if constexpr (std::is_same_v<T, FLQ::timestamp>) {
    // Seed 1 gives seconds 1700000001 and nanoseconds 501, and both parts change with the seed.
    v = FLQ::timestamp(1700000000 + seed, 500 + seed, 0);
  } else if constexpr (std::is_base_of_v<FLQ::Tuple, T>) {
    int i = 0;
    // The i-th attribute of a nested record gets seed + 7*i, so seed 1 gives 1, 8, 15. Attributes
    // of one record therefore differ from one another.
    std::apply([&](auto&... f) { (fill(f, seed + 7 * i++), ...); }, v.fields());
  } else {
    // The condition depends on T, so the assertion fires only if this branch is instantiated for
    // an unsupported type.
    static_assert(sizeof(T) == 0, "no sample for this attribute type");
  }
}

// Lists get two elements from consecutive seeds, so they are never empty and their two elements
// differ.
template <class E>
void fillValue(FLQ::list<E>& v, int seed) {
  v = {sampleOf<E>(seed), sampleOf<E>(seed + 1)};
}

// Keys use seed and seed+1 and values use seed+2 and seed+3, so both emplace calls insert.
// Clearing first matters when an already filled map attribute is refilled with seed 1000.
template <class K, class V>
void fillValue(FLQ::map<K, V>& v, int seed) {
  v.clear();
  v.emplace(sampleOf<K>(seed), sampleOf<V>(seed + 2));
  v.emplace(sampleOf<K>(seed + 1), sampleOf<V>(seed + 3));
}

// Defined after every fillValue overload, so its call also sees the list and map versions. The
// forward declaration above lets record attributes recurse through it.
template <class T>
void fill(T& v, int seed) {
  fillValue(v, seed);
}

// Top-level attribute names of a type string "tuple<type name,type name,...>".
std::vector<std::string> attributeNames(const std::string& type_string) {
  std::vector<std::string> names;
  // Cuts the leading "tuple<" (6 characters) and the closing '>'.
  std::string body = type_string.substr(6, type_string.size() - 7);
  // Commas inside nested <...> belong to inner types, so only commas at depth 0 end a top-level
  // attribute.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= body.size(); ++i) {
    // A virtual comma after the last character flushes the final attribute.
    char c = i < body.size() ? body[i] : ',';
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == ',' && depth == 0) {
      std::string field = body.substr(start, i - start);
      // The name follows the field's last space; for example, "list<tuple<...>> datedCall" gives
      // "datedCall", even when the type itself contains spaces.
      names.push_back(field.substr(field.rfind(' ') + 1));
      start = i + 1;
    }
  }
  return names;
}

template <class R>
void checkRecordType(const std::string& expected_type_string) {
  // Seed 1 sets every attribute to a non-default value. The const sample makes every check below
  // go through the const interface.
  const R sample = sampleOf<R>(1);

  // Type string, registration, attribute count and order.
  EXPECT_EQ(R::kTypeString, expected_type_string);
  EXPECT_EQ(sample.getTypeString(), expected_type_string);
  // The pointer comparison requires the registry to return R's own descriptor, not an equal copy.
  EXPECT_EQ(FLQ::TupleRegistry::instance().find(expected_type_string), &R::descriptor());
  const std::vector<std::string> names = attributeNames(expected_type_string);
  // ASSERT stops here on a count mismatch, because the per-index checks below would otherwise
  // index past names.
  ASSERT_EQ(sample.getNumberOfAttributes(), names.size());

  // Access by position and by name reaches the member declared at that position.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    // The fold expands one block per index I, so each attribute is checked against its own static
    // type F.
    auto members = sample.fields();
    (
        [&] {
          using F = std::decay_t<std::tuple_element_t<I, decltype(members)>>;
          SCOPED_TRACE(names[I]);
          EXPECT_EQ(sample.getAttributeName(I), names[I]);
          // Comparing addresses shows that the positional and named accessors both return the
          // declared member itself, not a copy or another member.
          EXPECT_EQ(&sample.getAttributeValue(I).template as<F>(), &std::get<I>(members));
          EXPECT_EQ(&sample.getAttributeValue(names[I]).template as<F>(), &std::get<I>(members));
        }(),
        ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(sample.fields())>>());
  // One position past the last attribute must throw rather than reach beyond the record.
  EXPECT_THROW(sample.getAttributeValue(names.size()), FLQ::FLQRuntimeIndexOutOfBoundsException);

  // Equality and hash: a copy is equal; changing any one attribute makes it unequal.
  const R copy = sample;
  EXPECT_TRUE(copy == sample);
  EXPECT_TRUE(sample.clone()->equals(sample));
  // Equal records must hash equally. The converse is not checked, since unequal records may share
  // a hash.
  EXPECT_EQ(copy.hashCode(), sample.hashCode());
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (
        [&] {
          R changed = sample;
          auto& member = std::get<I>(changed.fields());
          if constexpr (std::is_same_v<std::decay_t<decltype(member)>, bool>) {
            // A bool is flipped, because refilling it from a seed could land on the value it
            // already has.
            member = !member;
          } else {
            // Seed 1000 gives numbers 3001 where seed 1 gave 4. For a bool nested in a record,
            // seeds 1000+7i and 1+7i differ by 999, which is odd, so its parity flips too.
            fill(member, 1000);
          }
          EXPECT_FALSE(changed == sample) << "attribute " << names[I];
          EXPECT_FALSE(changed.equals(sample)) << "attribute " << names[I];
        }(),
        ...);
  }
  (std::make_index_sequence<std::tuple_size_v<decltype(sample.fields())>>());
  // This holds only because seed 1 moved every attribute away from its default.
  EXPECT_FALSE(R() == sample);

  // Text form: {name=value,...} in attribute order, read back to an equal record.
  const std::string text = sample.toString();
  // rfind starting at position 0 can match only at the beginning, so this checks that the text
  // opens with '{' and the first attribute's name.
  EXPECT_EQ(text.rfind("{" + names[0] + "=", 0), 0u) << text;
  R from_text;
  FLQ::TextReader in(text);
  // Reading back to an equal record shows that every attribute, nested lists and maps included,
  // survives the text form.
  from_text.readText(in);
  EXPECT_TRUE(from_text == sample) << text << "\n" << from_text.toString();

  // Binary form: a record created from the type string alone reads it back.
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  sample.serialize(w);
  // The reading instance is created from the type string alone, so deserialization cannot lean on
  // the static type R.
  auto fresh = FLQ::TupleRegistry::instance().find(expected_type_string)->create();
  FLQ::ByteReader r(bytes);
  fresh->deserialize(r);
  // atEnd shows that deserialize consumed every byte serialize wrote.
  EXPECT_TRUE(r.atEnd());
  EXPECT_TRUE(fresh->equals(sample)) << fresh->toString();
}

// Pairs a record type's name and its expected type string with checkRecordType instantiated for
// that type.
struct Case {
  const char* name;
  const char* type_string;
  void (*check)(const std::string&);
};

// Stringifies the type name for SCOPED_TRACE and takes the address of checkRecordType instantiated
// for lumo::Type.
#define CASE(Type, TypeString) \
  { #Type, TypeString, &checkRecordType < lumo::Type> }

const Case kCases[] = {
    // Published shapes.
    CASE(StopOnShape, "tuple<ustring stopRef,float64 latitude,float64 longitude,float64 offset>"),
    CASE(MileStoneOffset, "tuple<float64 offset,int16 seq>"),
    CASE(ShapeLocation, "tuple<int64 pointRef,int64 linkRef,float64 offset>"),
    CASE(JourneyShape,
         "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,uint64 "
         "shapeVersionTime,list<tuple<int64 pointRef,int64 linkRef,float64 offset>> "
         "location,list<uint32> shape>"),
    CASE(JourneyStopShape,
         "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,uint64 "
         "shapeVersionTime,list<tuple<ustring stopRef,float64 latitude,float64 longitude,float64 "
         "offset>> location>"),
    CASE(JourneyMileStoneShape,
         "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,uint64 "
         "shapeVersionTime,list<tuple<float64 offset,int16 seq>> location>"),
    // Timetable.
    CASE(DateTrigger, "tuple<ustring date>"),
    CASE(PTTCallRow,
         "tuple<ustring datedVehicleJourneyRef,ustring date,ustring journeyPatternRef,int32 "
         "stopCount,int32 stopSeq,ustring stopRef,timestamp aimedArrivalTime,timestamp "
         "aimedDepartureTime>"),
    CASE(DatedCall,
         "tuple<ustring stopRef,timestamp aimedArrivalTime,timestamp aimedDepartureTime>"),
    CASE(DatedVehicleJourney,
         "tuple<ustring datedVehicleJourneyRef,ustring date,ustring journeyPatternRef,"
         "list<tuple<ustring stopRef,timestamp aimedArrivalTime,timestamp aimedDepartureTime>> "
         "datedCall>"),
    CASE(PTTJourneyAccumulator,
         "tuple<int32 stopCount,list<tuple<ustring stopRef,timestamp aimedArrivalTime,timestamp "
         "aimedDepartureTime>> datedCall>"),
    CASE(DatedJourneyKey, "tuple<ustring datedVehicleJourneyRef,ustring date>"),
    CASE(PTTMonitorReport,
         "tuple<ustring date,timestamp responseTime,boolean responseStatus,int32 "
         "responseCode,rstring responseError,uint64 vjCount,uint64 badCount>"),
    CASE(PTTMonitorCounts,
         "tuple<ustring date,rstring responseError,uint64 vjCount,uint64 badCount>"),
    CASE(PTTLoadStatus, "tuple<ustring date,boolean status>"),
    CASE(RefreshOutcome,
         "tuple<ustring date,boolean status,uint64 totalDVJ,uint64 badDVJ,uint64 pttOnlyDVJ,"
         "uint64 pttShapeDVJ,uint64 failedDVJ,uint64 refusedDVJ>"),
    CASE(JourneyPatternOfJourney,
         "tuple<ustring datedVehicleJourneyRef,ustring journeyPatternRef>"),
    CASE(StopOfJourney, "tuple<ustring stopRef,ustring datedVehicleJourneyRef>"),
    // Spatial network.
    CASE(RouteLink,
         "tuple<int64 routeLinkRef,int64 startPointRef,int64 endPointRef,float64 length>"),
    CASE(LatLon, "tuple<float64 latitude,float64 longitude>"),
    CASE(StopPair, "tuple<ustring startStopRef,ustring endStopRef>"),
    CASE(JourneyShapeRefItem, "tuple<int64 id,int64 journeyShapeRef>"),
    CASE(StopLinkDetail,
         "tuple<int64 id,ustring startStopRef,ustring endStopRef,ustring isDefault,float64 "
         "startOffset,float64 endOffset,list<tuple<int64 routeLinkRef,int64 startPointRef,int64 "
         "endPointRef,float64 length>> routeLinks>"),
    CASE(StopLinkChoice, "tuple<int32 dft,list<int64> all>"),
    CASE(StopLinkRow,
         "tuple<int64 id,ustring startStopRef,ustring endStopRef,ustring isDefault,float64 "
         "startOffset,float64 endOffset>"),
    CASE(StopLinkRouteLinkRow,
         "tuple<int64 stopLinkRef,int32 routeLinkCount,int32 routeLinkSeq,int64 routeLinkRef,int64 "
         "startPointRef,int64 endPointRef,float64 length>"),
    CASE(PointPositionRow, "tuple<int64 pointRef,float64 latitude,float64 longitude>"),
    CASE(BusStopPositionRow, "tuple<ustring stopRef,float64 latitude,float64 longitude>"),
    CASE(JourneyPatternShapeRow,
         "tuple<ustring journeyPatternRef,int32 count,int64 id,int64 journeyShapeRef>"),
    CASE(JourneyShapeStopLinkRow,
         "tuple<int64 journeyShapeRef,int32 stopLinkCount,int32 stopLinkSeq,int64 stopLinkRef>"),
    CASE(AssignedStopLinkRow,
         "tuple<ustring journeyPatternRef,int32 count,ustring startStopRef,ustring "
         "endStopRef,int64 stopLinkRef>"),
    CASE(StopLinkRouteLinksAccumulator,
         "tuple<int32 routeLinkCount,list<tuple<int64 routeLinkRef,int64 startPointRef,int64 "
         "endPointRef,float64 length>> routeLinks>"),
    CASE(JourneyPatternShapesAccumulator,
         "tuple<int32 count,list<tuple<int64 id,int64 journeyShapeRef>> journeyShapes>"),
    CASE(JourneyShapeStopLinksAccumulator, "tuple<int32 stopLinkCount,list<int64> stopLinks>"),
    CASE(AssignedStopLinksAccumulator,
         "tuple<int32 count,map<tuple<ustring startStopRef,ustring endStopRef>,int64> stopLinks>"),
    CASE(StopLinkRouteLinkList,
         "tuple<int64 stopLinkRef,list<tuple<int64 routeLinkRef,int64 startPointRef,int64 "
         "endPointRef,float64 length>> routeLinks>"),
    CASE(JourneyPatternAssignedStopLinks,
         "tuple<ustring journeyPatternRef,map<tuple<ustring startStopRef,ustring "
         "endStopRef>,int64> stopLinks>"),
    CASE(JourneyPatternShapeList,
         "tuple<ustring journeyPatternRef,list<tuple<int64 id,int64 journeyShapeRef>> "
         "journeyShapes>"),
    CASE(JourneyShapeStopLinkList, "tuple<int64 journeyShapeRef,list<int64> stopLinks>"),
    CASE(SpatialCache,
         "tuple<map<int64,list<int64>> journeyShape,map<ustring,list<tuple<int64 id,int64 "
         "journeyShapeRef>>> journeyPatternShape,map<int64,tuple<int64 id,ustring "
         "startStopRef,ustring endStopRef,ustring isDefault,float64 startOffset,float64 "
         "endOffset,list<tuple<int64 routeLinkRef,int64 startPointRef,int64 endPointRef,float64 "
         "length>> routeLinks>> stopLinkMap,map<tuple<ustring startStopRef,ustring "
         "endStopRef>,tuple<int32 dft,list<int64> all>> stopLinks,map<ustring,map<tuple<ustring "
         "startStopRef,ustring endStopRef>,int64>> assignedStopLinks,map<int64,tuple<float64 "
         "latitude,float64 longitude>> points,map<ustring,tuple<float64 latitude,float64 "
         "longitude>> stopPoints>"),
    // Shape construction, requests and answers.
    CASE(
        LogicalJourneyShape,
        "tuple<int64 journeyShapeRef,int64 journeyShapeInJourneyPattern_ID,list<int64> stopLinks>"),
    CASE(PhysicalShapeParts,
         "tuple<list<int64> stopLinks,list<tuple<ustring stopRef,float64 latitude,float64 "
         "longitude,float64 offset>> stopList,list<tuple<float64 offset,int16 seq>> "
         "mileStoneOffsets>"),
    CASE(PhysicalShape,
         "tuple<list<tuple<int64 pointRef,int64 linkRef,float64 offset>> location,list<float64> "
         "shape>"),
    CASE(StopSeqOffset, "tuple<ustring stopRef,int32 seq,float64 offset>"),
    CASE(StopLinkSeq, "tuple<int64 stopLink,int32 seq>"),
    CASE(PTTJourneyShape,
         "tuple<ustring datedVehicleJourneyRef,ustring date,float64 mileAge,list<tuple<ustring "
         "stopRef,int32 seq,float64 offset>> stops,list<tuple<int64 stopLink,int32 seq>> "
         "stopLinks,list<tuple<float64 offset,int16 seq>> mileStoneOffsets>"),
    CASE(PTTShapeAssignment,
         "tuple<int64 journeyShapeRef,ustring datedVehicleJourneyRef,ustring date,ustring "
         "journeyPatternRef,int64 journeyShapeInJourneyPattern_ID>"),
    CASE(
        ShapeInPatternOfJourney,
        "tuple<ustring datedVehicleJourneyRef,ustring date,int64 journeyShapeInJourneyPattern_ID>"),
    CASE(StatusFlag, "tuple<boolean status>"),
    // Message parameters of the shape constructor.
    CASE(StopRefParam, "tuple<ustring stopRef>"),
    CASE(StopLinkRefParam, "tuple<int64 stopLinkRef>"),
    CASE(PointRefParam, "tuple<int64 pointRef>"),
    CASE(StopLinkEnds, "tuple<int64 stopLinkRef,ustring startStopRef,ustring endStopRef>"),
    CASE(JourneyShapeRefParam, "tuple<int64 journeyShapeRef>"),
    CASE(JourneyPatternOfJourneyParam,
         "tuple<ustring journeyPattern,ustring datedVehicleJourneyRef>"),
    CASE(RouteLinkLengthParam,
         "tuple<int64 routeLinkRef,rstring startPoint,rstring endPoint,rstring geodesicLength,"
         "rstring storedLength>"),
    CASE(ShapeSizeParam, "tuple<ustring journeyPatternRef,int32 pointCount,uint64 shapeSize>"),
    CASE(JourneyShapeOfJourney,
         "tuple<int64 journeyShapeRef,ustring datedVehicleJourneyRef,ustring date>"),
    CASE(JourneyShapeAssignment,
         "tuple<int64 journeyShapeRef,ustring journeyPatternRef,ustring "
         "datedVehicleJourneyRef,ustring date>"),
    // History notices.
    CASE(HistoryQueryNotification,
         "tuple<int64 journeyShapeInJourneyPattern_ID,int32 sampleInterval,int64 notifyID>"),
    CASE(HistorySubmitNotification,
         "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,timestamp "
         "notifyTime>"),
};

#undef CASE

TEST(RecordTypes, EveryTypeHasItsTypeStringAndTheRecordOperations) {
  // The table must have exactly AllRecordTypes::kCount rows, so adding a record type without a row
  // here fails this check.
  EXPECT_EQ(std::size(kCases), lumo::AllRecordTypes::kCount);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    c.check(c.type_string);
  }
}

// Record keys find their entry through an equal key built separately; an ordered pair is not its
// reverse.
TEST(RecordTypes, RecordKeysOfMapsCompareByValue) {
  FLQ::map<lumo::StopPair, FLQ::int64> links;
  lumo::StopPair ab;
  ab.startStopRef = "Aarau Bahnhof";
  ab.endStopRef = "Brügg Süd";
  links[ab] = 7;
  lumo::StopPair same;
  // Built by concatenation, so the lookup key is a separate object whose content is equal to that
  // of ab.
  same.startStopRef = FLQ::ustring("Aarau ") + "Bahnhof";
  same.endStopRef = "Brügg Süd";
  lumo::StopPair reverse;
  reverse.startStopRef = ab.endStopRef;
  reverse.endStopRef = ab.startStopRef;
  // ASSERT stops the test before links[same], which would insert a new entry on a miss.
  ASSERT_EQ(links.count(same), 1u);
  EXPECT_EQ(links[same], 7);
  EXPECT_EQ(links.count(reverse), 0u);

  // The date is part of a DatedJourneyKey's identity, so the same journey ref on another day is a
  // different entry.
  FLQ::map<lumo::DatedJourneyKey, lumo::PhysicalShapeParts> pending;
  lumo::DatedJourneyKey key;
  key.datedVehicleJourneyRef = "DVJ-1";
  key.date = "2024-03-01";
  // operator[] inserts a default PhysicalShapeParts and sets its stopLinks in place.
  pending[key].stopLinks = {4, 5};
  lumo::DatedJourneyKey other_day = key;
  other_day.date = "2024-03-02";
  EXPECT_EQ(pending.count(other_day), 0u);
  lumo::DatedJourneyKey again;
  again.datedVehicleJourneyRef = "DVJ-1";
  again.date = "2024-03-01";
  // at() throws instead of inserting if the separately built key were not found.
  EXPECT_EQ(pending.at(again).stopLinks, (FLQ::list<FLQ::int64>{4, 5}));
}

}  // namespace
