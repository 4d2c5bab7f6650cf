// The signals `lumo run` and `lumo migrate` watch (SignalWatcher.h): SIGINT and SIGTERM, a stop,
// and SIGHUP, the log's reopening. The program blocks them at exec (Start.cc); every thread
// inherits the mask.
#pragma once

#include <signal.h>

namespace lumo::app {

inline sigset_t watchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  return set;
}

}  // namespace lumo::app
