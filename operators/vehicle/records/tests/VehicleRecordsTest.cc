/*
 * Checks each raw and typed vehicle record type in one pass. For each one it looks the type up in
 * the registry by its declared string and round-trips a sample value through the byte writer and
 * reader.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/records/RawVehicleActivity.h"
#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/records/VehicleActivity.h"
#include "operators/vehicle/records/VehicleActivityRow.h"
#include "platform/runtime/Serialization.h"

namespace {

// The declared type strings match the members (a mismatch aborts), the types are registered under
// them, and a record survives its binary form.
template <class T>
void checkRecord(T value) {
  // The registry must return this type's own descriptor object, not another type that happens to
  // have an equal string.
  EXPECT_EQ(FLQ::TupleRegistry::instance().find(T::kTypeString), &T::descriptor());
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  value.serialize(w);
  T back;
  FLQ::ByteReader r(bytes);
  back.deserialize(r);
  EXPECT_EQ(back, value);
}

TEST(VehicleRecords, TypeStringsRegistrationAndBinaryForm) {
  siriHandler::SiriPost post;
  post.postData = FLQ::blob(std::string_view("<Siri>"));
  checkRecord(post);

  siriHandler::RawVehicleActivity raw;
  raw.recordTime = "2013-05-06T10:00:00Z";
  // Two frames, so the list's length and order are part of what the round trip checks.
  raw.dataFrameRef = {"2013-05-06", "x"};
  raw.delay = {"PT1M"};
  raw.longitude = 24.9;
  // A non-ASCII character checks that the Unicode text survives serialization.
  raw.vehicle = "Bus Ä";
  checkRecord(raw);

  siriHandler::VehicleActivity activity;
  // A nonzero nanosecond part checks that fractions of a second are kept.
  activity.recordTime = FLQ::timestamp(1367834400, 500000000);
  activity.atStop = true;
  activity.timeOffset = "2013-05-06T12:00:00.5+02:00";
  checkRecord(activity);

  siriHandler::VehicleActivityRow row;
  row.atStop = "Y";
  row.latitude = 60.2;
  checkRecord(row);
}

}  // namespace
