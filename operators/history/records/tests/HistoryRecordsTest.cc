// The type strings other processing elements and the notification files are written against, and
// the CSV form of the two record types that cross files.
#include <gtest/gtest.h>

#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/CsvLine.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

TEST(HistoryRecords, TypeStringsAreRegistered) {
  const char* const kTypes[] = {
      "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,list<int32> time>",
      "tuple<int64 journeyShapeInJourneyPattern_ID,int64 lastUpateID>",
      "tuple<uint16 count,list<list<int32>> time>",
      "tuple<int64 shapeID,uint64 shapeVersionTime>",
      "tuple<ustring journeyPatternRef,int64 shapeID>",
      "tuple<int32 sampleInterval>",
      "tuple<int64 batchRef,int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
      "int32 pointCount,int32 pointSeq,int32 time>",
      "tuple<int32 pointCount,list<int32> time>",
      "tuple<int64 journeyShapeInJourneyPattern_ID>",
      // Travelling with them: the notices, the received count, the prediction's input.
      "tuple<int64 journeyShapeInJourneyPattern_ID,int32 sampleInterval,int64 notifyID>",
      "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
      "timestamp notifyTime>",
      "tuple<uint64 count>",
      "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
      "uint64 shapeVersionTime,int16 category,list<int32> time>",
  };
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    EXPECT_NE(FLQ::TupleRegistry::instance().find(type), nullptr);
  }
}

TEST(HistoryRecords, FileLinesAsTheWritersWriteThem) {
  ShapeUpdateId id;
  id.journeyShapeInJourneyPattern_ID = 12;
  id.lastUpateID = 345;
  EXPECT_EQ(FLQ::toCsvLine(id), "12,345");
  JourneyTimes j;
  j.journeyShapeInJourneyPattern_ID = 7;
  j.journeyPatternRef = "R1:A";
  j.time = {0, 35, -80};
  EXPECT_EQ(FLQ::toCsvLine(j), "7,\"R1:A\",[0,35,-80]");
  j.time.clear();
  EXPECT_EQ(FLQ::toCsvLine(j), "7,\"R1:A\",[]");
}

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
