// siriSink::projectedSiriDBSink: stores every ProjectedActivityRow through the hosted JDBCPersist
// class (PersistSinkOperator gives the settings, the parameter table and the failure rules).
#pragma once

#include "platform/hosted/PersistSinkOperator.h"

namespace siriSink {

class projectedSiriDBSink : public FLQ::JNI::PersistSinkOperator {
 public:
  // The input record type, as the projection writes it.
  static constexpr const char* kProjectedActivityRow =
      "tuple<ustring datedVehicleJourneyRef,ustring dataFrameRef,ustring vehicle,"
      "timestamp recordTime,float64 rawLongitude,float64 rawLatitude,float64 projectedLongitude,"
      "float64 projectedLatitude,float64 projectedOffset,float64 distance,rstring atStop,"
      "float64 speed,rstring onRoute,rstring delay,rstring validFlag,rstring timeOffset,"
      "ustring nearestStopID>";
  explicit projectedSiriDBSink(FLQ::OperatorContext& context);
};

}  // namespace siriSink
