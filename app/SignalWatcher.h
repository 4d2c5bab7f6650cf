// The signals of `lumo run`, watched from the first moment of the start to the end of the run.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread from lumo's first instruction (Start.cc,
// WatchedSignals.h); one thread waits for them. A stop (SIGINT or SIGTERM) is answered by the step
// lumo is at:
//  - before the application is built (reading the description, locking the data folder, opening
//    the log, waiting for the clock file): nothing is open that a stop must close, so lumo logs
//    the signal and ends at once with status 0, whatever call the start is in;
//  - from buildApplication() on (loading libraries, building operators, running): the shutdown is
//    requested; the build stops at its next step (Application's StartStopped), an operator that
//    waits while it is built sees getShutdownRequested(), and a run shuts down cleanly. A second
//    stop then hurries the shutdown (ShutdownSignal::hurry: the waits for the broker end now).
// SIGHUP reopens the log file (log rotation) and nothing else.
#pragma once

#include <signal.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/runtime/ProcessingElement.h"

namespace lumo::app {

class SignalWatcher {
 public:
  // Starts watching watchedSignals(), which the program blocked. `shutdown` outlives the watcher.
  // `stop_before_build`, when given, answers a stop that comes before buildApplication() in place
  // of the start's answer above, on the watching thread, and must end the process: `lumo migrate`
  // builds nothing and ends with its own status. Throws FLQ::FLQRuntimeException when the system
  // makes no thread.
  explicit SignalWatcher(FLQ::ShutdownSignal& shutdown,
                         std::function<void(int sig)> stop_before_build = nullptr);
  // Ends the watch, however the start or run ended.
  ~SignalWatcher();
  SignalWatcher(const SignalWatcher&) = delete;
  SignalWatcher& operator=(const SignalWatcher&) = delete;

  // From now on a stop is asked of the application rather than ending the process. A stop that
  // came before is ending the process: the call then never returns.
  void buildApplication();

 private:
  void watch(sigset_t set);
  void stop(int sig);

  FLQ::ShutdownSignal& shutdown_;
  std::function<void(int)> stop_before_build_;
  std::mutex phase_mutex_;  // held while a stop before the build ends the process
  bool building_ = false;   // guarded by phase_mutex_
  bool asked_ = false;      // only the watching thread
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace lumo::app
