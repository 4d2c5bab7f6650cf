// The signals `lumo run` and `lumo migrate` watch (SignalWatcher.h): SIGINT and SIGTERM, a stop,
// and SIGHUP, the log's reopening. The program blocks them at exec (Start.cc), and the host again
// when it is called (main.cc), for a caller other than the program; every thread started after
// inherits the mask.
#pragma once

#include <signal.h>

namespace lumo::app {

constexpr int kWatchedSignals[] = {SIGINT, SIGTERM, SIGHUP};

inline sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kWatchedSignals) sigaddset(&set, sig);
  return set;
}

// Blocks watchedSignals() in the calling thread, and gives each one inherited ignored its default
// disposition back, still blocked, so that the watcher sees it too (POSIX lets a system drop an
// ignored signal even while it is blocked). A signal that came while it was ignored is lost: the
// kernel drops it when it is sent. Calls only what is safe before any static initializer has run.
inline void holdWatchedSignals() {
  const sigset_t watched = watchedSignals();
  sigprocmask(SIG_BLOCK, &watched, nullptr);
  for (const int sig : kWatchedSignals) {
    struct sigaction action {};
    sigaction(sig, nullptr, &action);
    if (action.sa_handler != SIG_IGN) continue;
    action.sa_handler = SIG_DFL;
    sigaction(sig, &action, nullptr);
  }
}

}  // namespace lumo::app
