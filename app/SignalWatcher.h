// The signals of `lumo run`, watched from the first moment of the start to the end of the run.
//
// SIGINT, SIGTERM and SIGHUP are blocked in every thread from lumo's first instruction (see
// watchedSignals); one thread waits for them. A stop (SIGINT or SIGTERM) is answered by the step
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
#include <mutex>
#include <thread>

#include "platform/runtime/ProcessingElement.h"

namespace lumo::app {

// The signals the watcher takes: SIGINT, SIGTERM and SIGHUP. lumo blocks them in its first
// instruction that can (an entry of the program's preinit array, which the dynamic loader runs
// before the initializer of any library and before any thread), so that a signal sent right after
// exec waits for the watcher instead of ending lumo by its default action. One inherited ignored
// (`nohup`, a script's `cmd &`) gets its default disposition back, still blocked, so that the
// watcher sees it too rather than the kernel dropping it. Only the dynamic loader's own work comes
// before: a signal then still meets the inherited disposition.
const sigset_t& watchedSignals();

// Gives the watched signals back the mask and dispositions lumo inherited, for a command that
// does not watch them (`migrate`, `--help`): a signal that came meanwhile is then taken as it
// would have been at exec.
void releaseWatchedSignals();

class SignalWatcher {
 public:
  // Starts watching watchedSignals(). `shutdown` outlives the watcher. Throws
  // FLQ::FLQRuntimeException when the system makes no thread.
  explicit SignalWatcher(FLQ::ShutdownSignal& shutdown);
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
  std::mutex phase_mutex_;  // held while a stop before the build ends the process
  bool building_ = false;   // guarded by phase_mutex_
  bool asked_ = false;      // only the watching thread
  std::atomic<bool> done_{false};
  std::thread thread_;
};

}  // namespace lumo::app
