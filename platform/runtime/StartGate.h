// Holds the threads an application starts until every one of them has been made.
//
// A process short of threads (an address-space or process limit) can make some of an application's
// threads and not the next: the ones already made must then neither work nor wait for records that
// will never come, so that they can be joined and the start refused with the reason. Each thread
// passes the gate first; the starter opens it to run once all are made, or calls it off.
//
// Threads: pass() from any number of threads, open() once from the starter.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "platform/runtime/Errors.h"

namespace FLQ {

class StartGate {
 public:
  // Lets the waiting threads go on: to run (`run` true) or to end at once (false).
  void open(bool run) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      run_ = run;
    }
    opened_.notify_all();
  }
  // Waits until the gate is opened; returns whether the thread is to run.
  bool pass() {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [this] { return run_.has_value(); });
    return *run_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  std::optional<bool> run_;  // guarded by mutex_; empty until opened
};

// The start-up error of a thread the system would not make (std::thread's std::system_error):
// "cannot start a thread for WHAT: REASON", e.g. WHAT = "operator NAME".
inline FLQRuntimeException threadNotStarted(const std::string& what, const std::system_error& e) {
  return FLQRuntimeException("cannot start a thread for " + what + ": " + e.code().message());
}

// A thread the system would not make for a part that an operator starts while it is built (the
// checkpointer of its SQLite file), where the part does not know the operator. The operator's
// constructor lets it pass unchanged; the runtime, which builds the operator, says it as
// "cannot start a thread for operator NAME (PART): REASON".
class PartThreadNotStarted : public FLQRuntimeException {
 public:
  PartThreadNotStarted(const std::string& part, const std::system_error& e)
      : FLQRuntimeException("cannot start a thread for " + part + ": " + e.code().message()),
        part_(part),
        reason_(e.code().message()) {}
  const std::string& part() const { return part_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string part_;
  std::string reason_;
};

}  // namespace FLQ
