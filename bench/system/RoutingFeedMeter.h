// The operations center's end of the routing-message feed, for the system benchmark: one STOMP
// consumer of the JMS sink's queue on the throwaway broker, which counts the messages it receives
// and keeps the newest forecast time among them, so the benchmark can tell the feed's rate and
// lag while lumo runs. Reading the queue also keeps the broker from holding (and, at its memory
// limit, throttling) a whole run's messages.
//
// The consumer subscribes with ack:auto on a thread of its own; received, newestForecastNs and
// failure may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/messaging/StompOptions.h"

namespace lumo::messaging {
class StompConnection;
}

namespace lumobench {

// The forecast time (<forecast time="...">, ISO 8601 UTC with milliseconds) of a routing
// message's text, ns since the epoch; 0 when the text has none.
std::int64_t routingForecastNs(std::string_view text);

class RoutingFeedMeter {
 public:
  // Logs in to the broker that `broker` names (host, port, login, passcode) and subscribes to
  // `broker.destination` ("/queue/<name>"), waiting for the broker's receipt. Throws
  // std::runtime_error with the reason when it cannot.
  explicit RoutingFeedMeter(const lumo::messaging::StompOptions& broker);
  // Stops consuming and closes the connection.
  ~RoutingFeedMeter();
  RoutingFeedMeter(const RoutingFeedMeter&) = delete;
  RoutingFeedMeter& operator=(const RoutingFeedMeter&) = delete;

  // Messages received so far.
  long long received() const { return received_.load(); }
  // The latest forecast time among them, ns since the epoch; 0: none yet.
  std::int64_t newestForecastNs() const { return newest_ns_.load(); }
  // Why consuming stopped early (the broker closed the connection, an ERROR frame); empty while
  // it consumes.
  std::string failure() const;

 private:
  void consume();

  std::unique_ptr<lumo::messaging::StompConnection> connection_;
  std::atomic<long long> received_{0};
  std::atomic<std::int64_t> newest_ns_{0};
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;  // guards failure_
  std::string failure_;
  std::thread thread_;
};

}  // namespace lumobench
