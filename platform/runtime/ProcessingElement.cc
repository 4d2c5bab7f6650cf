#include "platform/runtime/ProcessingElement.h"

#include <cstdio>
#include <limits>

#include "platform/runtime/Log.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/Time.h"

namespace FLQ {

void ShutdownSignal::request(bool failed) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failed) failed_.store(true, std::memory_order_release);
    if (!requested_at_) requested_at_ = std::chrono::steady_clock::now();
    requested_.store(true, std::memory_order_release);
  }
  cv_.notify_all();
}

void ShutdownSignal::hurry() {
  hurried_.store(true, std::memory_order_release);
  request();
}

std::optional<std::chrono::steady_clock::time_point> ShutdownSignal::requestedAt() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requested_at_;
}

void ShutdownSignal::countLoss(const std::string& what, long long count) {
  std::lock_guard<std::mutex> lock(mutex_);
  losses_[what] += count;
}

std::map<std::string, long long> ShutdownSignal::losses() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return losses_;
}

void ShutdownSignal::countRedone(const std::string& work, const std::string& what,
                                 long long count) {
  std::lock_guard<std::mutex> lock(mutex_);
  redone_[work][what] += count;
}

std::map<std::string, std::map<std::string, long long>> ShutdownSignal::redone() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return redone_;
}

// The deadline is taken here rather than by wait_for, whose now + timeout overflows for a timeout
// near the duration's end (a wait for ever, nanoseconds::max()) into the past: the wait would end
// at once, and a caller that waits in a loop would spin. Held at the steady clock's end instead.
bool ShutdownSignal::waitFor(std::chrono::nanoseconds timeout) {
  using std::chrono::nanoseconds;
  using std::chrono::steady_clock;
  const int64 now_ns =
      std::chrono::duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
  const steady_clock::time_point until(std::chrono::duration_cast<steady_clock::duration>(
      nanoseconds(saturatingAdd(now_ns, timeout.count()))));
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_until(lock, until, [this] { return requested(); });
}

// The end is the clock's time plus the interval, held at int64's end: a clock near that end (a
// clock file at 2262) or an interval of centuries would otherwise overflow the end into the past,
// every wait would end at once, and the waits in loops (the metrics, a beacon) would spin and flood
// the log. An end held there is past every time the clock can give: the wait lasts until shutdown.
bool ShutdownSignal::waitOnRuntimeClock(double seconds) {
  const int64 nanos = nanosFromSeconds(seconds);
  if (systemClockInstalled()) return waitFor(std::chrono::nanoseconds(nanos));
  const int64 until = saturatingAdd(Functions::Time::getCPUCounterInNanoSeconds(), nanos);
  constexpr int64 kNever = std::numeric_limits<int64>::max();
  while (Functions::Time::getCPUCounterInNanoSeconds() < until || until == kNever) {
    if (waitFor(kRuntimeClockPoll)) return true;
  }
  return requested();
}

bool ProcessingElement::blockUntilShutdownRequest(double seconds) {
  return shutdown_->waitFor(std::chrono::nanoseconds(nanosFromSeconds(seconds)));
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
