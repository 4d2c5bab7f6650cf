// Native com.orvik.qrl.pendar.lumo.sched.DailyScheduler: emits the service day's DateTrigger
// (date "YYYY-MM-DD") on port 0 once a day at the set-up's `time` in `timeZone`, and at start
// when today's `time` has passed (DailySchedule.h has the rules, clock changes included).
//
// Its operator thread (complete) reads the runtime's clock (FLQ::setClock), so a test's manual
// clock or a simulation's clock file drives it; it looks at the clock at least every kPollSeconds
// of that clock, and sooner when the next firing is nearer, and ends when shutdown is requested. A `time` or `timeZone` that cannot be
// used stops construction with FLQRuntimeOperatorException naming the operator and the setting.
#pragma once

#include "platform/hosted/HostedObject.h"
#include "platform/hosted/sched/DailySchedule.h"

namespace FLQ::JNI {

class DailySchedulerClass final : public HostedObject {
 public:
  static constexpr double kPollSeconds = 0.1;

  DailySchedulerClass(Operator& op, const OpSetup& setup);
  void processTuple(const Tuple&, uint32) override {}
  void processRaw(const NativeByteBuffer&, uint32) override {}
  void processPunctuation(Punctuation, uint32) override {}
  void complete() override;

 private:
  Operator& op_;
  DailySchedule schedule_;
};

}  // namespace FLQ::JNI
