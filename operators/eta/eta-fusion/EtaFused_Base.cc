#include "operators/eta/eta-fusion/EtaFused_Base.h"

#include "operators/eta/common/FuturePositionGuard.h"

namespace etaFused {

EtaFused_Base::EtaFused_Base(FLQ::OperatorContext& context)
    : Operator(context), maxPositionLeadSeconds(FuturePositionGuard::kDefaultLeadSeconds) {
  initRTC("etaUpdateInterval", etaUpdateInterval);
  initRTC("topNConfidence", topNConfidence);
  initRTC("clEtaTimeDecay", etaDecay);
  initRTC("clAvlTimeDecay", avlDecay);
  initRTC("clMismatchedVehicleJourneyPenalty", vjWeight);
  initRTC("clMismatchedJourneyPatternPenalty", jpWeight);
  initRTC("clMismatchedRouteShapePenalty", spWeight);
  if (hasRTC(FuturePositionGuard::kSetting)) {
    initRTC(FuturePositionGuard::kSetting, maxPositionLeadSeconds);
  }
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
  if (!positive.contains(etaDecay)) {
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
