// The type strings are written out here independently of the declarations: a change on either side
// breaks the connections between the producers, the fusion and the sinks, and fails here first.
#include <gtest/gtest.h>

#include <string>

#include "operators/eta/records/EtaRecords.h"
#include "operators/eta/records/ForecastFilterStats.h"
#include "operators/eta/records/VersionedJourneyHistory.h"
#include "platform/runtime/Serialization.h"

namespace lumo = com::orvik::qrl::pendar::lumo::main;

namespace {

// Checks four things for one record type. The declared type string must match the expected text,
// and the registry must map that text to this type's descriptor. The record must survive a
// serialize/deserialize round trip. Finally, a record created from the registry must read the same
// bytes and compare equal.
template <class T>
void checkRecord(const T& value, const char* expected_type_string) {
  SCOPED_TRACE(expected_type_string);
  EXPECT_EQ(std::string(T::kTypeString), expected_type_string);
  // Compares descriptor addresses, so the registry has to return this type's own descriptor, not
  // just an equal one.
  EXPECT_EQ(FLQ::TupleRegistry::instance().find(expected_type_string), &T::descriptor());
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  value.serialize(w);
  T back;
  FLQ::ByteReader r(bytes);
  back.deserialize(r);
  // Timestamps compare without their machine id, so this equality says nothing about machine ids.
  EXPECT_EQ(back, value);
  // A record made from its type string alone reads the same bytes.
  auto fresh = FLQ::TupleRegistry::instance().find(expected_type_string)->create();
  FLQ::ByteReader again(bytes);
  fresh->deserialize(again);
  EXPECT_TRUE(fresh->equals(value));
}

TEST(EtaRecords, TypeStringsRegistrationAndBinaryForm) {
  lumo::EtaRecord record;
  record.datedVehicleJourneyRef = "1001:2013-05-06";
  // A non-ASCII journey pattern exercises ustring's handling of multi-byte text.
  record.journeyPatternRef = "Hämeenlinnanväylä";
  record.journeyShapeInJourneyPattern_ID = -1;
  record.methodId = 3;
  record.beginStop = "A";
  record.endStop = "B";
  // Timestamps here are built from seconds, nanoseconds and machine id 2.
  record.beginTime = FLQ::timestamp(1367834400, 7, 2);
  record.endTime = FLQ::timestamp(1367834460, 9, 2);
  record.expire = 86400;
  record.confidence = 0.75f;
  checkRecord(record,
              "tuple<ustring datedVehicleJourneyRef,ustring journeyPatternRef,"
              "int64 journeyShapeInJourneyPattern_ID,uint64 shapeVersionTime,uint32 methodId,"
              "ustring beginStop,ustring endStop,timestamp beginTime,timestamp endTime,"
              "uint32 expire,float32 confidence>");

  lumo::StopEta stop;
  stop.stop = "B";
  stop.seq = 1;
  // arrive and depart are equal, as the fusion writes them.
  stop.arrive = stop.depart = FLQ::timestamp(1367834460, 500, 4);
  stop.confidence = 0.5;
  checkRecord(stop,
              "tuple<ustring stop,int32 seq,timestamp arrive,timestamp depart,float64 confidence>");

  lumo::EtaForecast forecast;
  forecast.datedVehicleJourneyRef = "1001:2013-05-06";
  forecast.dataFrameRef = "2013-05-06";
  forecast.vehicle = "bus 7";
  forecast.offset = 123.5;
  forecast.time = FLQ::timestamp(1367834400, 0, 4);
  forecast.forecastTime = FLQ::timestamp(1367834401, 1, 0);
  // Two copies of the stop, with the second renumbered to seq 2, so the list holds two distinct
  // elements.
  forecast.eta = {stop, stop};
  forecast.eta[1].seq = 2;
  checkRecord(forecast,
              "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
              "float64 offset,timestamp time,timestamp forecastTime,list<tuple<ustring stop,"
              "int32 seq,timestamp arrive,timestamp depart,float64 confidence>> eta>");

  lumo::ForecastFilterStats stats;
  // The largest uint64 value (2^64 - 1) checks that the full unsigned range survives the binary
  // form.
  stats.filtered_forecast = 18446744073709551615ull;
  stats.total_forecast = 2;
  checkRecord(stats, "tuple<uint64 filtered_forecast,uint64 total_forecast>");

  lumo::VersionedJourneyHistory history;
  history.journeyShapeInJourneyPattern_ID = 12;
  history.journeyPatternRef = "JP1";
  history.shapeVersionTime = 1367834400;
  history.category = 1;
  // Three non-decreasing passing times, one per milestone.
  history.time = {0, 35, 90};
  checkRecord(history,
              "tuple<int64 journeyShapeInJourneyPattern_ID,ustring journeyPatternRef,"
              "uint64 shapeVersionTime,int16 category,list<int32> time>");
}

// Timestamps compare without their machine id, so the binary form is checked for it on its own:
// forecasts carry the machine id of the position time.
TEST(EtaRecords, BinaryFormKeepsMachineIds) {
  // A default forecast with a single stop. Only the stop's arrive carries a machine id (7), and
  // after the round trip it is compared directly.
  lumo::EtaForecast forecast;
  forecast.eta.resize(1);
  forecast.eta[0].arrive = FLQ::timestamp(10, 20, 7);
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  forecast.serialize(w);
  lumo::EtaForecast back;
  FLQ::ByteReader r(bytes);
  back.deserialize(r);
  EXPECT_EQ(back.eta.at(0).arrive.getMachineId(), 7);
}

}  // namespace
