// lumo: the application host.
//
//   lumo run APP.yaml    runs the application described in APP.yaml until every source has ended,
//                        or until SIGINT or SIGTERM, then shuts it down cleanly.
//
// Exit status: 0 after a clean run, 1 when an operator failed, 2 for a description or start-up error.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/runtime/AppDescription.h"
#include "platform/runtime/Application.h"
#include "platform/runtime/Log.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: lumo run APP.yaml\n");
  return 2;
}

// Signals are blocked in every thread; one thread waits for them and asks the application to stop.
std::thread watchSignals(FLQ::Application& app, sigset_t set) {
  return std::thread([&app, set] {
    int sig = 0;
    while (!app.shutdownSignal().requested()) {
      timespec tick{0, 100 * 1000 * 1000};
      sig = sigtimedwait(&set, nullptr, &tick);
      if (sig == SIGINT || sig == SIGTERM) {
        FLQ::write_log(FLQ::L_INFO, "lumo", "main", "main.cc", __LINE__,
                       std::string("received ") + strsignal(sig) + ", shutting down");
        app.requestShutdown();
      }
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], "run") != 0) return usage();

  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);

  try {
    FLQ::AppDescription description = FLQ::loadAppDescription(argv[2]);
    std::filesystem::create_directories(description.data_directory);
    FLQ::setLogFile(description.log_file);
    FLQ::logger_max_level = description.log_level;
    FLQ::logger_level = description.log_level;
    FLQ::app_trace_level = description.trace_level;

    FLQ::Application app(description);
    std::thread watcher = watchSignals(app, set);
    FLQ::write_log(FLQ::L_INFO, "lumo", "main", "main.cc", __LINE__,
                   "application " + description.name + " started");
    bool ok = app.run();
    app.requestShutdown();
    watcher.join();
    FLQ::write_log(FLQ::L_INFO, "lumo", "main", "main.cc", __LINE__,
                   "application " + description.name + (ok ? " ended" : " stopped after a failure"));
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "lumo: %s\n", e.what());
    return 2;
  }
}
