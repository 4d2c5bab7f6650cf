// The JMS connection document: a YAML file naming broker connections and accesses (destinations);
// the JMS sink picks one of each by name. Format (docs/application-description.md):
//
//   connections:
//     <name>:
//       host: 127.0.0.1            # required
//       port: 61613                # required, the broker's STOMP port
//       virtualHost: localhost     # optional, default: host
//       login: lumo                # optional, default: empty
//       passwordEnv: VARIABLE      # optional: the password from this environment variable, or
//       passwordFile: /path        #   from this file (owner-only); never given inline
//       heartBeatMs: {send: 10000, receive: 10000}
//       timeouts: {connectMs: 5000, receiptMs: 10000, reconnectMinMs: 100,
//                  reconnectMaxMs: 5000, shutdownGraceMs: 30000}
//       bufferMessages: 10000      # messages held while the broker answers (back-pressure)
//       maxUnconfirmed: 1000       # messages awaiting their receipt at a time
//   accesses:
//     <name>:
//       destination: queue         # queue or topic
//       name: lumo.kyv.routing     # required
//       persistent: true
//       properties: {key: value}   # sent with every message (JMS string properties)
//
// Every key but those marked required has the default shown. A key the format does not know
// (a misspelling, an inline `password`) is refused.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/messaging/StompOptions.h"

namespace FLQ::JNI {

struct JmsEndpoint {
  lumo::messaging::StompOptions options;  // with the password resolved
  lumo::messaging::Millis shutdown_grace{30000};
};

// Reads the document at `path` and picks `connection` and `access`. Throws std::runtime_error whose
// text names the file and what is wrong with it (unreadable, not YAML, an unknown name, a missing
// or bad key, a password variable or file that is missing or unsafe), never a password.
JmsEndpoint loadJmsEndpoint(const std::string& path, const std::string& connection,
                            const std::string& access);

}  // namespace FLQ::JNI
