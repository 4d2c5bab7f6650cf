// What the operators of one processing element share: its name, the application's data directory,
// and the application-wide shutdown request. Safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace FLQ {

// The application's shutdown request: set once by a signal, the end of all sources, or a failure;
// and what the stop cost: the records accepted that the operators gave up at their grace's end,
// apart from those of work that the next start does again.
class ShutdownSignal {
 public:
  void request(bool failed = false);
  bool requested() const { return requested_.load(std::memory_order_acquire); }
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  // A second stop request (a second SIGINT or SIGTERM): requests the shutdown too, and the waits
  // for a peer that may never answer (the broker's confirmations) end now, not at their grace's
  // end.
  void hurry();
  bool hurried() const { return hurried_.load(std::memory_order_acquire); }
  // When the first request came (steady clock); empty before it. Graces count from here.
  std::optional<std::chrono::steady_clock::time_point> requestedAt() const;
  // Counts `count` records of `what` (a table) accepted and given up at the stop.
  void countLoss(const std::string& what, long long count);
  // The records given up so far, per table.
  std::map<std::string, long long> losses() const;
  // Counts `count` records of operator `what` given up at the stop whose `work` (the day's
  // refresh, say) the next start does again: nothing is lost by them.
  void countRedone(const std::string& work, const std::string& what, long long count);
  // The records given up so far whose work the next start does again, per work and operator.
  std::map<std::string, std::map<std::string, long long>> redone() const;
  // Sleeps up to `timeout`; returns true as soon as shutdown is requested. A timeout whose end lies
  // past the steady clock's range (nanoseconds::max()) sleeps until shutdown.
  bool waitFor(std::chrono::nanoseconds timeout);
  // Waits `seconds` of the runtime clock (Time.h); returns true as soon as shutdown is requested.
  // With the system clock it sleeps as waitFor does; with another clock installed (a test's, a
  // simulation's) it looks at that clock every kRuntimeClockPoll of real time, so the wait ends
  // when that clock has moved on by `seconds`, however fast or slow it runs. A negative or NaN
  // `seconds` waits not at all; a wait whose end lies past int64 nanoseconds (an interval of
  // centuries, infinity, a clock near 2262) lasts until shutdown.
  bool waitOnRuntimeClock(double seconds);
  static constexpr std::chrono::milliseconds kRuntimeClockPoll{5};

 private:
  std::atomic<bool> requested_{false};
  std::atomic<bool> failed_{false};
  std::atomic<bool> hurried_{false};
  mutable std::mutex mutex_;  // guards requested_at_, losses_ and redone_
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> requested_at_;
  std::map<std::string, long long> losses_;
  std::map<std::string, std::map<std::string, long long>> redone_;
};

class ProcessingElement {
 public:
  ProcessingElement(std::string name, std::string data_directory, ShutdownSignal& shutdown)
      : name_(std::move(name)), data_directory_(std::move(data_directory)), shutdown_(&shutdown) {}

  const std::string& getName() const { return name_; }
  const std::string& getDataDirectory() const { return data_directory_; }
  bool getShutdownRequested() const { return shutdown_->requested(); }
  bool getShutdownHurried() const { return shutdown_->hurried(); }
  std::optional<std::chrono::steady_clock::time_point> getShutdownRequestedAt() const {
    return shutdown_->requestedAt();
  }
  // Counts records of table `what` that an operator accepted and gave up at the stop; the
  // application names them on standard error as it ends (ShutdownSignal::countLoss).
  void reportLoss(const std::string& what, long long count) { shutdown_->countLoss(what, count); }
  // Counts records of operator `what` given up at the stop whose `work` the next start does
  // again; the application says so as it ends, and they do not count as lost
  // (ShutdownSignal::countRedone).
  void reportRedone(const std::string& work, const std::string& what, long long count) {
    shutdown_->countRedone(work, what, count);
  }
  // Sleeps up to `seconds` (held within int64 nanoseconds, as ShutdownSignal::waitOnRuntimeClock
  // holds them), waking early at shutdown; returns true when shutdown was requested.
  bool blockUntilShutdownRequest(double seconds);
  // Waits `seconds` of the runtime clock, waking early at shutdown (ShutdownSignal above); for
  // waits that belong to the service day (periods, sweeps), which a simulated clock drives.
  // Returns true when shutdown was requested.
  bool waitOnRuntimeClock(double seconds) { return shutdown_->waitOnRuntimeClock(seconds); }
  // Logs QDVMR5157E (or QDVMR5158E without a text) for `operator_name`, writes one line
  // "lumo: operator NAME failed: TEXT" to standard error, and stops the application.
  void reportFailure(const std::string& operator_name, const std::string* what);

 private:
  std::string name_;
  std::string data_directory_;
  ShutdownSignal* shutdown_;
};

}  // namespace FLQ
