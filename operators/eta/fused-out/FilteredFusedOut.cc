/*
 * Passes each EtaForecast through unchanged on the single output. The constructor accepts only
 * port 0, and process refuses any other record type, then submits under the operator's mutex.
 */
#include "operators/eta/fused-out/FilteredFusedOut.h"

#include <string>

#include "operators/eta/records/EtaRecords.h"

namespace forecastSink {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

FilteredFusedOut::FilteredFusedOut(FLQ::OperatorContext& context) : Operator(context) {
  initRTC("passThroughPort", passThroughPort_);
  // Refusing here makes construction fail, so process can submit to the stored port without
  // checking it.
  if (passThroughPort_ != 0) {
    context.refuseGivenRTC("passThroughPort", "0, the only output port");
  }
}

void FilteredFusedOut::process(const FLQ::Tuple& tuple, FLQ::uint32) {
  // The cast gives null for any record that is not an EtaForecast, and the exception names the
  // type that came in.
  if (dynamic_cast<const lumo::EtaForecast*>(&tuple) == nullptr) {
    throw FLQ::FLQRuntimeInvalidArgumentException("record of type " + tuple.getTypeString() +
                                                  " where an EtaForecast was expected");
  }
  FLQ::AutoPortMutex lock(mutex_, *this);
  submit(tuple, passThroughPort_);
}

FLQ_REGISTER_OPERATOR("forecastSink::FilteredFusedOut", forecastSink::FilteredFusedOut);

}  // namespace forecastSink
