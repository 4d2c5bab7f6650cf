/*
 * Registers the projected-activity sink, which hands only its fixed input type to
 * PersistSinkOperator.
 */
#include "operators/vehicle/projected-siri-db-sink/ProjectedSiriDBSink.h"

namespace siriSink {

projectedSiriDBSink::projectedSiriDBSink(FLQ::OperatorContext& context)
    : PersistSinkOperator(context, kProjectedActivityRow) {}

FLQ_REGISTER_OPERATOR("siriSink::projectedSiriDBSink", projectedSiriDBSink);

}  // namespace siriSink
