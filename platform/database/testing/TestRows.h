// Record types of the vehicle feed as the database tests use them (same type strings as the
// system's records, so the data-access methods see no difference).
#pragma once

#include "platform/runtime/Tuple.h"

namespace lumo::database::testing {

struct TestVehicleActivityRow : FLQ::TupleBase<TestVehicleActivityRow> {
  FLQ::timestamp recordTime;
  FLQ::timestamp validTime;
  FLQ::ustring datedVehicleJourneyRef;
  FLQ::float64 longitude = 0;
  FLQ::float64 latitude = 0;
  FLQ::rstring delay;
  FLQ::ustring vehicle;
  FLQ::rstring atStop;
  FLQ_TUPLE(TestVehicleActivityRow,
            "tuple<timestamp recordTime,timestamp validTime,ustring datedVehicleJourneyRef,"
            "float64 longitude,float64 latitude,rstring delay,ustring vehicle,rstring atStop>",
            recordTime, validTime, datedVehicleJourneyRef, longitude, latitude, delay, vehicle,
            atStop)
};

inline TestVehicleActivityRow vehicleRow(int i) {
  TestVehicleActivityRow r;
  r.recordTime = FLQ::timestamp(1700000000 + i, 123456789u);
  r.validTime = FLQ::timestamp(1700000060 + i, 0);
  r.datedVehicleJourneyRef = FLQ::ustring("DVJ-" + std::to_string(i % 7) + "-Åby");
  r.longitude = 18.0686 + i * 1e-7;
  r.latitude = 59.3293 + 1.0 / 3.0;
  r.delay = i % 2 ? "PT1M30S" : "";
  r.vehicle = FLQ::ustring("bus-" + std::to_string(i % 13));
  r.atStop = i % 3 ? "false" : "true";
  return r;
}

}  // namespace lumo::database::testing
