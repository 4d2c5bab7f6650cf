// The broker's xbean file (written into the temporary directory; ${...} are the -D flags):
//   <broker persistent="${lumo.persistent}" useJmx="false" ...>
//     <plugins><simpleAuthenticationPlugin> one user ${lumo.user} / ${lumo.password}
//     </...></plugins> <transportConnectors> stomp://127.0.0.1:${lumo.stompPort},
//     tcp://127.0.0.1:${lumo.openwirePort}
#include "platform/messaging/testing/ActiveMqBroker.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/testing/ChildProcess.h"

namespace lumo::messaging::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Paths of the packaged Java runtime and ActiveMQ run jar; start() checks them before it creates
// any directory, and gives a reason instead of a broker when either is absent.
constexpr const char* kJava = "/usr/bin/java";
constexpr const char* kHome = "/usr/share/activemq";
constexpr const char* kRunJar = "/usr/share/activemq/bin/activemq.jar";

// Written unchanged into each broker's directory; every ${...} placeholder is filled from the -D
// flags that startAgain() passes, so one file serves any ports, password and persistence.
constexpr const char* kXbean = R"(<beans xmlns="http://www.springframework.org/schema/beans"
  xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
  xsi:schemaLocation="http://www.springframework.org/schema/beans http://www.springframework.org/schema/beans/spring-beans-2.0.xsd
  http://activemq.apache.org/schema/core http://activemq.apache.org/schema/core/activemq-core.xsd">
  <bean class="org.springframework.beans.factory.config.PropertyPlaceholderConfigurer"/>
  <broker xmlns="http://activemq.apache.org/schema/core" brokerName="lumo-test" useJmx="false"
          persistent="${lumo.persistent}" dataDirectory="${activemq.data}">
    <plugins>
      <simpleAuthenticationPlugin>
        <users>
          <authenticationUser username="${lumo.user}" password="${lumo.password}" groups="users"/>
        </users>
      </simpleAuthenticationPlugin>
    </plugins>
    <!-- A queue nobody reads until the run ends holds a whole run's messages: room for some
         hundred thousand, so that the broker never throttles its producer. -->
    <systemUsage>
      <systemUsage>
        <memoryUsage><memoryUsage limit="700 mb"/></memoryUsage>
      </systemUsage>
    </systemUsage>
    <transportConnectors>
      <transportConnector name="stomp" uri="stomp://127.0.0.1:${lumo.stompPort}"/>
      <transportConnector name="openwire" uri="tcp://127.0.0.1:${lumo.openwirePort}"/>
    </transportConnectors>
  </broker>
</beans>
)";

// Ports tried before a start counts as failed.
constexpr int kPortAttempts = 5;

// Whether the broker's log, from octet `from` on, tells that a connector found its port taken;
// the broker may go on running without it.
bool bindFailed(const std::string& log, std::uintmax_t from) {
  // Reads only what was appended from `from` on, so a bind failure logged by an earlier start in
  // the same directory does not end this one; a log that cannot be opened reads as no failure.
  std::ifstream in(log);
  in.seekg(static_cast<std::streamoff>(from));
  for (std::string line; std::getline(in, line);) {
    if (line.find("Address already in use") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

std::string ActiveMqBroker::openwireUrl() const {
  return "tcp://127.0.0.1:" + std::to_string(openwire_port_);
}

// One directory and one configuration file serve every attempt; only the ports change between
// attempts.
std::unique_ptr<ActiveMqBroker> ActiveMqBroker::start(std::string* why, const std::string& password,
                                                      bool persistent) {
  if (!fs::exists(kJava) || !fs::exists(kRunJar)) {
    *why = std::string("ActiveMQ or Java missing (") + kRunJar + ", " + kJava +
           "): run scripts/install-deps";
    return nullptr;
  }
  std::unique_ptr<ActiveMqBroker> broker(new ActiveMqBroker());
  // mkdtemp replaces the six X's in place, so tmpl then holds the name of the directory it
  // created.
  char tmpl[] = "/tmp/lumo-amq-XXXXXX";
  // dir_ is still empty here, so the destructor of the dropped broker removes nothing.
  if (::mkdtemp(tmpl) == nullptr) {
    *why = "no temporary directory";
    return nullptr;
  }
  broker->dir_ = tmpl;
  broker->password_ = password;
  broker->persistent_ = persistent;
  std::ofstream(broker->dir_ + "/activemq.xml") << kXbean;
  // Another process may take a free port before the broker binds it: then other ones.
  for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
    // The loop only keeps the two ports apart; a port taken by another process before the broker
    // binds it is what the further attempts are for.
    broker->stomp_port_ = lumo::testing::freeLoopbackPort();
    do {
      broker->openwire_port_ = lumo::testing::freeLoopbackPort();
    } while (broker->openwire_port_ == broker->stomp_port_);
    // A failed startAgain() leaves pid_ at -1 on each of its paths, so the next attempt really
    // starts a new process instead of returning true at once.
    if (broker->startAgain()) return broker;
  }
  *why = "the broker did not start (see " + broker->dir_ + "/broker.log)";
  return nullptr;
}

bool ActiveMqBroker::startAgain() {
  // A broker already running counts as started: no second process, whatever the ports now are.
  if (pid_ > 0) return true;
  const std::string persistent = persistent_ ? "true" : "false";
  const std::vector<std::string> argv = {kJava,
                                         "-Xms32m",
                                         "-Xmx1g",
                                         "-Dactivemq.home=" + std::string(kHome),
                                         "-Dactivemq.base=" + dir_,
                                         "-Dactivemq.conf=" + dir_,
                                         "-Dactivemq.data=" + dir_ + "/data",
                                         "-Dlumo.user=" + std::string(kUser),
                                         "-Dlumo.password=" + password_,
                                         "-Dlumo.stompPort=" + std::to_string(stomp_port_),
                                         "-Dlumo.openwirePort=" + std::to_string(openwire_port_),
                                         "-Dlumo.persistent=" + persistent,
                                         "-jar",
                                         kRunJar,
                                         "start",
                                         "xbean:file:" + dir_ + "/activemq.xml"};
  const std::string log = dir_ + "/broker.log";
  std::error_code ec;
  // The log's size before this start marks where this start's own lines begin, for bindFailed; a
  // log not yet there starts at 0.
  const std::uintmax_t logged = fs::exists(log) ? fs::file_size(log, ec) : 0;
  const pid_t pid = lumo::testing::startChild(argv, {.log_path = log, .dies_with_parent = true});
  if (pid < 0) return false;
  pid_ = pid;
  // Polls every 50 ms for up to 60 s; both connectors must listen before the broker counts as up,
  // since it may keep running with one of them unbound.
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (Clock::now() < deadline) {
    // Its own sockets: a connect would also reach another process that took a port.
    if (lumo::testing::listensOn(pid_, stomp_port_) &&
        lumo::testing::listensOn(pid_, openwire_port_)) {
      return true;
    }
    // A taken port ends the wait at once; the broker is then stopped so that start() can try other
    // ports.
    if (bindFailed(log, logged)) break;
    int status = 0;
    // A child that already exited is reaped here, so stop() has nothing to do and only pid_ is
    // cleared.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // Reached at the deadline or at a bind failure: the process is ended and pid_ cleared before
  // false is returned.
  stop();
  return false;
}

void ActiveMqBroker::freeze() {
  // The guard matters: kill() with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ActiveMqBroker::thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

void ActiveMqBroker::crash() {
  // waitpid blocks until the killed child is reaped, so the process is gone and no zombie is left
  // when crash() returns.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

void ActiveMqBroker::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::kill(pid_, SIGCONT);  // a frozen broker must run to end
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  int status = 0;
  // waitpid returns 0 while the child still runs; being reaped, or any error, ends the 20 ms
  // polling.
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

// Stops the broker first so it no longer writes into the directory being removed; a failed removal
// is ignored through ec.
ActiveMqBroker::~ActiveMqBroker() {
  stop();
  std::error_code ec;
  if (!dir_.empty()) fs::remove_all(dir_, ec);
}

}  // namespace lumo::messaging::testing
