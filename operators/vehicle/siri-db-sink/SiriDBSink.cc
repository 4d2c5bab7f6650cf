/*
 * Defines the siriDBSink constructor and registers the operator. The constructor hands
 * PersistSinkOperator the VehicleActivityRow type string as the type of the rows it stores.
 */
#include "operators/vehicle/siri-db-sink/SiriDBSink.h"

#include "operators/vehicle/records/VehicleActivityRow.h"

namespace siriSink {

siriDBSink::siriDBSink(FLQ::OperatorContext& context)
    : PersistSinkOperator(context, siriHandler::VehicleActivityRow::descriptor().getTypeString()) {}

FLQ_REGISTER_OPERATOR("siriSink::siriDBSink", siriDBSink);

}  // namespace siriSink
