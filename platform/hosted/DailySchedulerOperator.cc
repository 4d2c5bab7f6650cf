/*
 * Builds the daily-scheduler operator. It reads the time and time-zone settings and records them
 * in the parameter table after the class entries. It then hands the same values, in the same
 * order, to the hosted object's set-up through createHostedObject.
 */
#include "platform/hosted/DailySchedulerOperator.h"

namespace FLQ::JNI {
namespace {
constexpr const char* kClassName = "com.orvik.qrl.pendar.lumo.sched.DailyScheduler";
}  // namespace

DailySchedulerOperator::DailySchedulerOperator(OperatorContext& context) : HostedOperator(context) {
  const auto time = getRTC<rstring>("time");
  const auto timeZone = getRTC<rstring>("timeZone");
  // Only the first database class library goes on the class path, in both the table and the
  // set-up.
  const std::vector<std::string> libraries = {kDatabaseClassLibraries.front()};
  addClassParameters(kClassName, kDatabaseVmArgs, libraries);
  parameters_.add("time", time);
  parameters_.add("timeZone", timeZone);
  // The lambda runs inside createHostedObject, so its references to these locals are still alive
  // when it uses them.
  createHostedObject("com.orvik.qrl.pendar.lumo.util::DailyScheduler",
                     [&](OpSetupInvoker& si, JNIEnv* env, OpSetup& setup) {
                       si.setParameter(env, setup, "className", kClassName);
                       for (const std::string& a : kDatabaseVmArgs) {
                         si.setParameter(env, setup, "vmArg", a);
                       }
                       si.setParameter(env, setup, "classLibrary", libraries.front());
                       si.setParameter(env, setup, "time", time);
                       si.setParameter(env, setup, "timeZone", timeZone);
                     });
}

FLQ_REGISTER_OPERATOR("com.orvik.qrl.pendar.lumo.util::DailyScheduler", DailySchedulerOperator);

}  // namespace FLQ::JNI
