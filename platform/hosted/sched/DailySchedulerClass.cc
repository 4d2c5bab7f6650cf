/*
 * Turns the set-up's time and timeZone into a DailySchedule at construction, then in complete()
 * polls it against the runtime clock and submits a DateTrigger on port 0 for each date it returns,
 * until shutdown is requested. A refused setting is noted on the context with its text, then
 * rethrown naming the operator.
 */
#include "platform/hosted/sched/DailySchedulerClass.h"

#include <algorithm>
#include <stdexcept>

#include "platform/runtime/Time.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

// An absent setting becomes "", which the schedule refuses like any other bad value.
DailySchedule makeSchedule(const Operator& op, const OpSetup& setup) {
  try {
    return DailySchedule(setup.get<std::string>("time").value_or(""),
                         setup.get<std::string>("timeZone").value_or(""));
  } catch (const DailySchedule::BadSetting& e) {
    // The text is the schedule's; the application names the setting's line.
    const std::string* text = op.getContext().findRTC(e.setting());
    op.getContext().noteRefusedRTC(e.setting(), text == nullptr ? "" : *text, e.expected());
    throw FLQRuntimeOperatorException(e.what(), op.getName());
  }
}

std::int64_t nowMs() {
  const timestamp t = Functions::Time::getTimestamp();
  // Example: 10 s and 999999999 ns give 10999 ms.
  return t.getSeconds() * 1000 + t.getNanoseconds() / 1000000;
}

}  // namespace

DailySchedulerClass::DailySchedulerClass(Operator& op, const OpSetup& setup)
    : op_(op), schedule_(makeSchedule(op, setup)) {}

void DailySchedulerClass::complete() {
  com::orvik::qrl::pendar::lumo::main::DateTrigger trigger;
  while (!op_.getShutdownRequested()) {
    const std::int64_t now = nowMs();
    if (auto date = schedule_.poll(now)) {
      trigger.date = *date;
      op_.submit(trigger, 0);
    }
    // If the next firing is 5 s away, the wait is 0.1 s; if it is already due or past, the wait is
    // 1 ms.
    const double until_next = static_cast<double>(schedule_.nextFiringMs() - nowMs()) / 1000.0;
    op_.getPE().waitOnRuntimeClock(std::clamp(until_next, 0.001, kPollSeconds));
  }
}

LUMO_REGISTER_HOSTED_CLASS("com.orvik.qrl.pendar.lumo.sched.DailyScheduler", DailySchedulerClass);

}  // namespace FLQ::JNI
