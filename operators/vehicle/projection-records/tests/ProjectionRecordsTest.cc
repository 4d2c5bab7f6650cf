/*
 * Pins the record types that the arrival-time side depends on. It checks that their exact type
 * strings are registered when the library loads, that the stop-annotated record nests the
 * projected activity's type string whole, and that a deeply nested record survives its binary
 * form.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "operators/vehicle/projection-records/ProjectedRows.h"
#include "operators/vehicle/projection-records/ProjectionMessageParams.h"
#include "operators/vehicle/projection-records/ProjectionRecords.h"
#include "operators/vehicle/projection-records/VehicleCategory.h"
#include "platform/runtime/Serialization.h"

namespace siriHandler {
namespace {

// The type strings the arrival-time side compiles against; a change here breaks its connections.
TEST(ProjectionRecords, TypeStringsAreRegistered) {
  // Each text must match a declared type string exactly, character for character, or the registry
  // will not find it.
  const char* const kTypes[] = {
      "tuple<float64 distance,float64 offset,float64 latitude,float64 longitude,uint64 seqnum>",
      "tuple<ustring journeyPatternRef,ustring datedVehicleJourneyRef,ustring dataFrameRef,"
      "ustring vehicle,int64 journeyShapeInJourneyPattern_ID,uint64 shapeVersionTime,"
      "boolean onRoute,float64 offset,uint64 seqnum,timestamp time,int16 category,"
      "float64 max_error>",
      "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
      "timestamp recordTime,float64 rawLongitude,float64 rawLatitude,float64 projectedLongitude,"
      "float64 projectedLatitude,float64 projectedOffset,float64 distance,rstring atStop,"
      "float64 speed,rstring onRoute,rstring delay,rstring validFlag,rstring timeOffset,"
      "ustring nearestStopID>",
      "tuple<uint64 count>",
  };
  for (const char* type : kTypes) {
    SCOPED_TRACE(type);
    // A null result means no record type was registered under that exact string.
    EXPECT_NE(FLQ::TupleRegistry::instance().find(type), nullptr);
  }
  // The outer string begins with "tuple<", which is six characters, and proj is its first member,
  // so the nested type string must start at index 6.
  EXPECT_EQ(StopAnnotatedProjection::descriptor().getTypeString().find(
                ProjectedActivity::descriptor().getTypeString()),
            6u);
}

TEST(ProjectionRecords, NestedRecordSurvivesBinaryForm) {
  StopAnnotatedProjection in;
  in.proj.route.siri.vehicle = "bus 7";
  in.proj.route.shape.shape = {1, 2, 3};
  in.proj.pos.offset = 12.5;
  // Only the second stop is set, so the round trip covers both a default list element and a filled
  // one.
  in.stops.location.resize(2);
  in.stops.location[1].stopRef = "S2";
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  in.serialize(w);
  StopAnnotatedProjection out;
  FLQ::ByteReader r(bytes);
  out.deserialize(r);
  EXPECT_EQ(in, out);
}

// The histories the forecast library keeps are keyed by this value.
TEST(ProjectionRecords, CategoryIsOne) {
  EXPECT_EQ(com::orvik::qrl::pendar::lumo::main::getCategory(), 1);
}

}  // namespace
}  // namespace siriHandler
