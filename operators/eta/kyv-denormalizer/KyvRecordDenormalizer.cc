/*
 * Builds the hosted operator that pairs forecasts with projected positions. The constructor reads
 * one runtime setting and records the class name, virtual-machine options and two class libraries
 * in the parameter table. It then passes the same entries to the hosted object's set-up, so the
 * two lists must be kept in step.
 */
#include "operators/eta/kyv-denormalizer/KyvRecordDenormalizer.h"

#include "operators/eta/records/DenormalizedForecast.h"

using FLQ::JNI::JNIEnv;
using FLQ::JNI::OpSetup;
using FLQ::JNI::OpSetupInvoker;

namespace {
// Relative paths, given unchanged to both the parameter table and the set-up.
const std::vector<std::string> kClassLibraries = {"../../../../lumo_util/impl/lib/lumo_util.jar",
                                                  "../../../../lumo_util/impl/lib/kyv.jar"};
}  // namespace

KyvRecordDenormalizer::KyvRecordDenormalizer(FLQ::OperatorContext& context)
    : HostedOperator(context) {
  const auto denormalizerTraceLevel = getRTC<FLQ::rstring>("denormalizerTraceLevel");
  addClassParameters(kClassName, FLQ::JNI::kDatabaseVmArgs, kClassLibraries);
  // The setting is read once; the table and the set-up lambda both use this one copy.
  parameters_.add("trace_level", std::string(denormalizerTraceLevel));
  createHostedObject(kKind, [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
    si.setParameter(env, setup, "className", std::string(kClassName));
    for (const std::string& a : FLQ::JNI::kDatabaseVmArgs) si.setParameter(env, setup, "vmArg", a);
    for (const std::string& l : kClassLibraries) si.setParameter(env, setup, "classLibrary", l);
    si.setParameter(env, setup, "trace_level", std::string(denormalizerTraceLevel));
  });
}

FLQ_REGISTER_OPERATOR("KyvRecordDenormalizer", KyvRecordDenormalizer);
