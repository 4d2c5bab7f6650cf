/*
 * Turns each PTTLoadStatus into one log line. A true status logs the success key at info level,
 * and a false one logs the failure key at error level. Both carry the record's date, with sources
 * and keys read from runtime constants.
 */
#include "operators/shape/shape-persistence/Nil.h"

#include "lib/logging/ZWLogger.h"
#include "records/TimetableRecords.h"

namespace shapeConstructor::shapeDBExecutor {

using namespace com::orvik::qrl::pendar::lumo::main;

Nil::Nil(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("successLogSource", successLogSource_);
  initRTC("successMessageKey", successMessageKey_);
  initRTC("failureLogSource", failureLogSource_);
  initRTC("failureMessageKey", failureMessageKey_);
}

// The port number is unused. The lock spans the log call, so calls from concurrent tuples run one
// at a time.
void Nil::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  const PTTLoadStatus& status = tuple.as<PTTLoadStatus>();
  DateTrigger param;
  param.date = status.date;
  FLQ::AutoPortMutex lock(mutex_, *this);
  if (status.status) {
    ZWLogger::InfoMessage(successLogSource_, successMessageKey_, param);
  } else {
    ZWLogger::ErrorMessage(failureLogSource_, failureMessageKey_, param);
  }
}

FLQ_REGISTER_OPERATOR("shapeConstructor::shapeDBExecutor::Nil",
                      shapeConstructor::shapeDBExecutor::Nil);

}  // namespace shapeConstructor::shapeDBExecutor
