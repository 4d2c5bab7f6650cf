// siriSink::siriDBSink: stores every VehicleActivityRow through the hosted JDBCPersist class
// (PersistSinkOperator gives the settings, the parameter table and the failure rules).
#pragma once

#include "platform/hosted/PersistSinkOperator.h"

namespace siriSink {

class siriDBSink : public FLQ::JNI::PersistSinkOperator {
 public:
  explicit siriDBSink(FLQ::OperatorContext& context);
};

}  // namespace siriSink
