// lumo-broker: a throwaway ActiveMQ broker and a JMS probe for the main job, as the tests use them.
//
//   lumo-broker serve INFO_FILE [JMS_DOCUMENT]
//     Starts a non-persistent broker on free loopback ports, user "lumo" with the password in
//     $LUMO_BROKER_PASSWORD, and once it accepts connections writes JMS_DOCUMENT (when given: a
//     JMS connection document with connection "kyv" and access "routing", the queue
//     lumo.kyv.routing, the password from $LUMO_BROKER_PASSWORD), then INFO_FILE ("stompPort
//     <port>" and "openwireUrl <url>" lines; its appearance says the broker is ready). Runs until
//     SIGTERM or SIGINT; then stops the broker and removes its directory.
//   lumo-broker probe OPENWIRE_URL queue|topic NAME IDLE_MS [LOG_FILE]
//     Consumes NAME as a JMS client (user "lumo", password from $LUMO_BROKER_PASSWORD) until
//     IDLE_MS pass without a message; prints "messages <count>", then the first message's kind,
//     delivery mode and text as a sample. The JMS client's own output goes to LOG_FILE (none
//     when absent), where a probe that does not start says why.
// Exit status: 0 on success, 1 when the broker or the probe does not start or a file cannot be
// written, 2 for a wrong usage.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/messaging/testing/JmsProbe.h"

namespace {

using lumo::messaging::testing::ActiveMqBroker;
using lumo::messaging::testing::JmsProbe;

constexpr char kUsage[] =
    "usage: lumo-broker serve INFO_FILE [JMS_DOCUMENT]\n"
    "       lumo-broker probe OPENWIRE_URL queue|topic NAME IDLE_MS [LOG_FILE]\n"
    "       lumo-broker --help\n"
    "\n"
    "serve: starts a throwaway ActiveMQ broker on free loopback ports, writes JMS_DOCUMENT (a JMS\n"
    "connection document for lumo's JMS sink) when given, then INFO_FILE (stompPort, openwireUrl)\n"
    "once it accepts connections; runs until SIGTERM or SIGINT and removes its folder.\n"
    "probe: consumes NAME until IDLE_MS pass without a message, prints their count and a sample.\n"
    "Both take the password of user \"lumo\" from LUMO_BROKER_PASSWORD, which must be set.\n"
    "Exit status: 0, 1 when the broker or the probe does not start, 2 for a wrong usage.\n";

int usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Writes `text` to `path` through a temporary file beside it, so that the file appears whole. A
// file that cannot be written (its folder missing, say) is said on standard error: whoever waits
// for it would otherwise wait for ever.
bool writeFile(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  bool ok = static_cast<bool>(std::ofstream(temporary) << text);
  ok = ok && std::rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) {
    std::fprintf(stderr, "lumo-broker: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
    std::remove(temporary.c_str());
  }
  return ok;
}

int serve(const std::string& info_file, const std::string& document, const std::string& password) {
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  sigaddset(&stop_signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  std::string why;
  auto broker = ActiveMqBroker::start(&why, password);
  if (!broker) {
    std::fprintf(stderr, "lumo-broker: %s\n", why.c_str());
    return 1;
  }
  if (!document.empty()) {
    std::ostringstream text;
    text << "# Written by lumo-broker for a throwaway broker.\n"
         << "connections:\n"
         << "  kyv:\n"
         << "    host: 127.0.0.1\n"
         << "    port: " << broker->stompPort() << "\n"
         << "    login: " << ActiveMqBroker::kUser << "\n"
         << "    passwordEnv: LUMO_BROKER_PASSWORD\n"
         << "accesses:\n"
         << "  routing: {destination: queue, name: lumo.kyv.routing}\n";
    if (!writeFile(document, text.str())) return 1;
  }
  std::ostringstream info;
  info << "stompPort " << broker->stompPort() << "\nopenwireUrl " << broker->openwireUrl() << "\n";
  if (!writeFile(info_file, info.str())) return 1;
  int sig = 0;
  sigwait(&stop_signals, &sig);
  return 0;
}

int probe(const std::string& url, const std::string& kind, const std::string& name, int idle_ms,
          const std::string& log, const std::string& password) {
  std::string why;
  auto p = JmsProbe::start(url, ActiveMqBroker::kUser, password, log, kind, name, 0, idle_ms, &why);
  if (!p) {
    std::fprintf(stderr, "lumo-broker: %s\n", why.c_str());
    return 1;
  }
  const auto messages = p->finish();
  std::printf("messages %zu\n", messages.size());
  if (!messages.empty()) {
    const auto& m = messages.front();
    std::printf("sample %s %s\n%s\n", m.kind.c_str(), m.mode.c_str(), m.body.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* password = std::getenv("LUMO_BROKER_PASSWORD");
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (argc == 2 && (command == "--help" || command == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (password == nullptr || *password == '\0') {
    std::fprintf(stderr, "lumo-broker: LUMO_BROKER_PASSWORD is not set\n");
    return 2;
  }
  if (command == "serve" && (argc == 3 || argc == 4)) {
    return serve(argv[2], argc == 4 ? argv[3] : "", password);
  }
  if (command == "probe" && (argc == 6 || argc == 7)) {
    return probe(argv[2], argv[3], argv[4], std::atoi(argv[5]), argc == 7 ? argv[6] : "/dev/null",
                 password);
  }
  return usage();
}
