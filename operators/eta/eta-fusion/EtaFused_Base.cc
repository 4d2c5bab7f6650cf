/*
 * Reads the fusion's runtime constants into its fields, registers each one under its constant's
 * name, then rejects either decay that is not positive and names the inputs whose final markers
 * release the operator's. The decays are checked only after they are read, so each constant can be
 * looked up again for the refusal note.
 */
#include "operators/eta/eta-fusion/EtaFused_Base.h"

#include "operators/eta/common/FuturePositionGuard.h"

namespace etaFused {

// The default lead is set before the body runs, so reading the optional constant below can fall
// back on it.
EtaFused_Base::EtaFused_Base(FLQ::OperatorContext& context)
    : Operator(context), maxPositionLeadSeconds(FuturePositionGuard::kDefaultLeadSeconds) {
  // A weight factor scales a record's weight down, never up nor below nothing.
  constexpr FLQ::ConstantRange<FLQ::float64> kFactor{.min = 0, .max = 1};
  etaUpdateInterval = getRTC<FLQ::uint32>("etaUpdateInterval", {.min = 0, .max = 86400});
  initRTC("topNConfidence", topNConfidence);
  initRTC("clEtaTimeDecay", etaDecay);
  initRTC("clAvlTimeDecay", avlDecay);
  vjWeight = getRTC<FLQ::float64>("clMismatchedVehicleJourneyPenalty", kFactor);
  jpWeight = getRTC<FLQ::float64>("clMismatchedJourneyPatternPenalty", kFactor);
  spWeight = getRTC<FLQ::float64>("clMismatchedRouteShapePenalty", kFactor);
  // Passing the member's current value makes the default the result when the constant is absent.
  maxPositionLeadSeconds = getRTC<FLQ::int64>(FuturePositionGuard::kSetting, maxPositionLeadSeconds,
                                              FuturePositionGuard::kLeadRange);
  parameters_.add("etaUpdateInterval", etaUpdateInterval);
  parameters_.add("topNConfidence", topNConfidence);
  parameters_.add("clEtaTimeDecay", etaDecay);
  parameters_.add("clAvlTimeDecay", avlDecay);
  parameters_.add("clMismatchedVehicleJourneyPenalty", vjWeight);
  parameters_.add("clMismatchedJourneyPatternPenalty", jpWeight);
  parameters_.add("clMismatchedRouteShapePenalty", spWeight);
  parameters_.add(FuturePositionGuard::kSetting, maxPositionLeadSeconds);
  // The texts are the operator's own; the application says the constant at its line.
  const FLQ::ConstantRange<FLQ::int64> positive{.min = 1};
  // A range with only a minimum of 1 rejects 0 and every negative decay.
  if (!positive.contains(etaDecay)) {
    // The refusal is noted before the throw, so the application can name the constant's line
    // beside the operator's message.
    getContext().noteRefusedRTC("clEtaTimeDecay", *getContext().findRTC("clEtaTimeDecay"),
                                expectedForm(positive));
    throw FLQ::FLQRuntimeOperatorException("ETA decay must be greater than 0.", getName());
  }
  if (!positive.contains(avlDecay)) {
    getContext().noteRefusedRTC("clAvlTimeDecay", *getContext().findRTC("clAvlTimeDecay"),
                                expectedForm(positive));
    throw FLQ::FLQRuntimeOperatorException("ETA avl decay must be greater than 0.", getName());
  }
  setFinalMarkerInputs({0, 1, 2});
}

}  // namespace etaFused
