// The hosted scheduler kind DailyScheduler, registered as
// "com.orvik.qrl.pendar.lumo.util::DailyScheduler".
//
// Settings (runtime constants): time, timeZone (text). Parameter table, in order: className
// ("com.orvik.qrl.pendar.lumo.sched.DailyScheduler"), vmArg x3, classLibrary x1 (the project's
// utility library alone), time, timeZone. The set-up gets "[kind]" and the same entries; no
// "[inputPortLogic]" entry, as the kind has no input port. One output: DateTrigger (see
// sched/DailySchedulerClass.h for when it fires).
#pragma once

#include "platform/hosted/HostedOperator.h"

namespace FLQ::JNI {

class DailySchedulerOperator : public HostedOperator {
 public:
  explicit DailySchedulerOperator(OperatorContext& context);
};

}  // namespace FLQ::JNI
