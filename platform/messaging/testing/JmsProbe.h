// Runs Probe.java (the JRE's source launcher on Debian's ActiveMQ client jars) against a throwaway
// broker and collects what a JMS consumer received: each message's kind (TextMessage, ...),
// delivery mode, JMSType, text body and properties.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/messaging/testing/ActiveMqBroker.h"

namespace lumo::messaging::testing {

struct ProbeMessage {
  std::string kind;      // "TextMessage", "BytesMessage", ...
  std::string mode;      // "PERSISTENT" or "NON_PERSISTENT"
  std::string jms_type;  // "-" when unset
  std::string body;      // UTF-8 text of a TextMessage
  std::map<std::string, std::string> properties;
};

class JmsProbe {
 public:
  // Starts a consumer of `destination` ("queue" or "topic" and a name) and waits until it is
  // subscribed. It ends after `count` messages (0: no limit) or `idle_ms` without one. Returns
  // nullptr and sets `why` when it does not start.
  static std::unique_ptr<JmsProbe> start(const ActiveMqBroker& broker, const std::string& kind,
                                         const std::string& name, int count, int idle_ms,
                                         std::string* why);
  // The same against any broker: its OpenWire URL, user and password; the probe's standard error
  // goes to `log_path`.
  static std::unique_ptr<JmsProbe> start(const std::string& url, const std::string& user,
                                         const std::string& password, const std::string& log_path,
                                         const std::string& kind, const std::string& name,
                                         int count, int idle_ms, std::string* why);
  ~JmsProbe();
  // Waits for the probe to end and returns the messages it reported, in order of arrival.
  std::vector<ProbeMessage> finish();
  // What the probe wrote to its standard error (for a failure message).
  std::string errors() const;

 private:
  JmsProbe() = default;
  std::string readLine();
  pid_t pid_ = -1;
  int out_fd_ = -1;
  std::string log_path_;
  std::string pending_;
  // Reads the probe's lines into pending_ while it runs: a pipe left full would stop the probe
  // consuming, and the broker would still hold what it had not delivered.
  std::thread reader_;
};

}  // namespace lumo::messaging::testing
