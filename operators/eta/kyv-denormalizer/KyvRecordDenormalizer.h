// KyvRecordDenormalizer: opens the operations-center chain. A hosted operator (HostedOperator)
// whose class, com.orvik.qrl.pendar.lumo.windowing.KyvDenormalizer (natively KyvDenormalizer.h),
// pairs fused forecasts with the projected positions they rest on and emits DenormalizedForecast.
//
// Setting (rstring): denormalizerTraceLevel, passed as trace_level. Parameter table: className,
// vmArg x3, classLibrary x2 (lumo_util.jar, kyv.jar), trace_level. Set-up: "[kind]", the same
// entries, "[inputPortLogic].0" and ".1" = "none". Ports: input 0 EtaForecast, input 1
// ProjectedActivityRow, neither windowed; output 0 DenormalizedForecast. Final markers: one on the
// output once both inputs have delivered theirs (the runtime's rule, after the class has seen
// the marker); window markers are not forwarded. No state of its own.
#pragma once

#include "platform/hosted/HostedOperator.h"

class KyvRecordDenormalizer : public FLQ::JNI::HostedOperator {
 public:
  static constexpr const char* kKind = "com.orvik.qrl.pendar.lumo.util::KyvDenormalizer";
  static constexpr const char* kClassName = "com.orvik.qrl.pendar.lumo.windowing.KyvDenormalizer";
  explicit KyvRecordDenormalizer(FLQ::OperatorContext& context);
};
