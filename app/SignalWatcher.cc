#include "app/SignalWatcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "app/WatchedSignals.h"
#include "platform/runtime/Log.h"
#include "platform/runtime/StartGate.h"

namespace lumo::app {
namespace {

void log(int level, const std::string& text) {
  FLQ::write_log(level, "lumo", "main", __FILE__, __LINE__, text);
}

// After the log file was moved away, lines go on in a new file at its path; one that cannot be
// opened leaves them in the moved file, said in both places.
void reopenLog() {
  const std::optional<std::string> error = FLQ::reopenLogFile();
  if (error) {
    std::fprintf(stderr, "lumo: received SIGHUP, cannot reopen the log file: %s\n", error->c_str());
  }
  log(error ? FLQ::L_ERROR : FLQ::L_INFO,
      error ? "received " + std::string(strsignal(SIGHUP)) +
                  ", the log file cannot be reopened, going on in this one: " + *error
            : "received " + std::string(strsignal(SIGHUP)) + ", log file reopened");
}

}  // namespace

SignalWatcher::SignalWatcher(FLQ::ShutdownSignal& shutdown,
                             std::function<void(int sig)> stop_before_build)
    : shutdown_(shutdown), stop_before_build_(std::move(stop_before_build)) {
  try {
    thread_ = std::thread([this] { watch(watchedSignals()); });
  } catch (const std::system_error& e) {
    throw FLQ::threadNotStarted("the signals", e);
  }
}

SignalWatcher::~SignalWatcher() {
  done_ = true;
  thread_.join();
}

void SignalWatcher::buildApplication() {
  std::lock_guard<std::mutex> lock(phase_mutex_);
  building_ = true;
}

void SignalWatcher::watch(sigset_t set) {
  while (!done_) {
    timespec tick{0, 100 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &tick);
    if (sig == SIGINT || sig == SIGTERM) {
      stop(sig);
    } else if (sig == SIGHUP) {
      reopenLog();
    }
  }
}

void SignalWatcher::stop(int sig) {
  const std::string received = std::string("received ") + strsignal(sig);
  if (asked_) {
    // A stop that waits out the broker's grace must not be answered only by SIGKILL, which
    // loses what the database sinks still write.
    log(FLQ::L_INFO, received +
                         " again while shutting down: the waits for the broker end now, as at the "
                         "end of their grace (stored messages it has not confirmed are sent at the "
                         "next start)");
    shutdown_.hurry();
    return;
  }
  asked_ = true;
  std::lock_guard<std::mutex> lock(phase_mutex_);
  if (!building_ && stop_before_build_) stop_before_build_(sig);
  if (!building_) {
    // The start may be in a call that cannot be interrupted (a parse, a wait for the clock file);
    // nothing it made needs closing, and the kernel drops the data folder's lock.
    log(FLQ::L_INFO, received + " during the start, before any operator was built: stopped");
    std::_Exit(0);
  }
  log(FLQ::L_INFO, received + ", shutting down");
  shutdown_.request();
}

}  // namespace lumo::app
