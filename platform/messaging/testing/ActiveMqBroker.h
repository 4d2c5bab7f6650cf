// A throwaway ActiveMQ broker (Debian's package) for tests, benchmarks and the main job: the
// broker's `start` task on an xbean file in a temporary directory, non-persistent unless asked,
// with a STOMP connector and an OpenWire connector (for JMS consumers such as the probe) on free
// loopback ports, and one user whose name and password reach the broker as -D flags.
//
// The broker is a child process; it gets SIGKILL when the thread that started it ends (so none
// outlives a crashed test), and SIGTERM from stop() and the destructor, which also remove the
// directory.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace lumo::messaging::testing {

class ActiveMqBroker {
 public:
  static constexpr const char* kUser = "lumo";
  static constexpr const char* kPassword = "lumo-broker-secret";

  // Returns nullptr and sets `why` when Java or ActiveMQ is missing or the broker does not come up.
  // The user is kUser, with `password`. A `persistent` broker keeps the persistent messages it
  // confirmed over a crash and a start again (its store is in directory()).
  static std::unique_ptr<ActiveMqBroker> start(std::string* why,
                                               const std::string& password = kPassword,
                                               bool persistent = false);
  ~ActiveMqBroker();

  int stompPort() const { return stomp_port_; }
  int openwirePort() const { return openwire_port_; }
  // "tcp://127.0.0.1:<OpenWire port>", for JMS clients.
  std::string openwireUrl() const;
  const std::string& directory() const { return dir_; }
  const std::string& password() const { return password_; }

  // SIGTERM, and waits for the end of the process (SIGKILL after 15 s).
  void stop();
  // SIGSTOP: the broker keeps its connections but reads and answers nothing.
  void freeze();
  // SIGCONT: a frozen broker goes on.
  void thaw();
  // SIGKILL (a crash): whatever it had not answered yet is never answered.
  void crash();
  // Starts it again on the same ports; false when it does not come up (see broker.log).
  bool startAgain();
  bool running() const { return pid_ > 0; }

 private:
  ActiveMqBroker() = default;
  std::string dir_;
  std::string password_;
  bool persistent_ = false;
  int stomp_port_ = 0;
  int openwire_port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace lumo::messaging::testing
