// Sends one delivery over one TCP connection, as the SIRI sources expect: connect, write every
// byte, close (the source reads a document up to the end of its connection).
#pragma once

#include <string>

namespace lumo::tools {

struct DeliveryResult {
  std::string why;       // empty when every byte went out; else the reason
  bool refused = false;  // nothing listened on the port (nothing was sent)
};

DeliveryResult sendDelivery(const std::string& host, int port, const std::string& bytes);
// As sendDelivery, tried again every 100 ms while nothing listens on the port, for up to `wait_s`
// seconds of real time (one try with 0): the first delivery of a feed started before its receiver.
DeliveryResult sendDeliveryWhenListening(const std::string& host, int port,
                                         const std::string& bytes, double wait_s);

}  // namespace lumo::tools
