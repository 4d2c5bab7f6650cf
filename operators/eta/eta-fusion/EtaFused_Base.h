// etaFused::EtaFused_Base: the fusion's operator base. It holds the ports' final-marker rule and
// the parameters, read from the runtime constants at construction (a missing one or a bad text
// fails construction naming the operator and the constant) and registered as parameters in this
// order:
//   etaUpdateInterval (uint32 s, up to 86400; 0 = compute a vehicle at each of its positions, otherwise all
//     vehicles once more than this many seconds have passed since the last full computation),
//   topNConfidence (uint32; 0 = every valid record counts, N = the N heaviest),
//   clEtaTimeDecay, clAvlTimeDecay (int64 s, both > 0: age scales of a record's end time and of
//     the vehicle's position time), read into etaDecay and avlDecay,
//   clMismatchedVehicleJourneyPenalty, clMismatchedJourneyPatternPenalty,
//   clMismatchedRouteShapePenalty (float64 weight factors, 0 to 1), read into vjWeight, jpWeight,
//   spWeight,
//   maxPositionLeadSeconds (int64 s, optional, default 300, 0 to 86400; see FuturePositionGuard.h).
// The final marker goes out once inputs 0, 1 and 2 are final (input 3 is never waited for).
//
// The parameters do not change after construction; any thread may read them.
#pragma once

#include "platform/runtime/Operator.h"

namespace etaFused {

class EtaFused_Base : public FLQ::Operator {
 protected:
  // Throws FLQRuntimeOperatorException "ETA decay must be greater than 0." or "ETA avl decay must
  // be greater than 0." (tested in that order; the constant noted as refused, so the application
  // names its line), or for a missing or unreadable constant.
  explicit EtaFused_Base(FLQ::OperatorContext& context);

  FLQ::uint32 etaUpdateInterval = 0;
  FLQ::uint32 topNConfidence = 0;
  FLQ::int64 etaDecay = 0;
  FLQ::int64 avlDecay = 0;
  FLQ::float64 vjWeight = 0;
  FLQ::float64 jpWeight = 0;
  FLQ::float64 spWeight = 0;
  FLQ::int64 maxPositionLeadSeconds;
};

}  // namespace etaFused
