#include "platform/runtime/ProcessingElement.h"

#include <cstdio>

#include "platform/runtime/Log.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/Time.h"

namespace FLQ {

void ShutdownSignal::request(bool failed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed) failed_.store(true, std::memory_order_release);
    requested_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

bool ShutdownSignal::waitFor(std::chrono::nanoseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return requested(); });
}

bool ShutdownSignal::waitOnRuntimeClock(double seconds) {
  const auto nanos = static_cast<long long>(seconds * 1e9);
  if (systemClockInstalled()) return waitFor(std::chrono::nanoseconds(nanos));
  const int64 until = Functions::Time::getCPUCounterInNanoSeconds() + nanos;
  while (Functions::Time::getCPUCounterInNanoSeconds() < until) {
    if (waitFor(kRuntimeClockPoll)) return true;
  }
  return requested();
}

void ProcessingElement::reportFailure(const std::string& operator_name, const std::string* what) {
  std::string text = what ? runtimeMessage("QDVMR5157E", {*what}) : runtimeMessage("QDVMR5158E");
  write_appmsg(T_ERROR, flqAppTrcAspect("flq_operator"), operator_name, __FILE__, __LINE__, text);
  write_log(L_ERROR, flqAppLogAspect("flq_operator"), operator_name, __FILE__, __LINE__,
            "operator " + operator_name + " failed: " + text);
  // Also on standard error: the log is usually a file, and whoever started the application should
  // see why it stopped without looking there.
  std::fprintf(stderr, "lumo: operator %s failed: %s\n", operator_name.c_str(),
               what ? what->c_str() : "an unknown exception");
  shutdown_->request(true);
}

}  // namespace FLQ
