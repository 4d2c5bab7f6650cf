// The meter against a throwaway broker: it counts what reaches the queue and keeps the latest
// forecast time, whatever order the messages come in.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "bench/system/RoutingFeedMeter.h"
#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"
#include "platform/messaging/StompConnection.h"
#include "platform/messaging/testing/BrokerTest.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using lumo::messaging::StompConnection;
using lumo::messaging::StompFrame;
using lumo::messaging::StompOptions;
using lumo::messaging::testing::ActiveMqBroker;

class RoutingFeedMeterTest : public lumo::messaging::testing::BrokerTest {
 protected:
  // Builds consumer or sender options for one queue on the fixture's broker, with that broker's
  // user and password.
  StompOptions options(const std::string& queue) const {
    StompOptions o;
    o.port = broker_->stompPort();
    o.login = ActiveMqBroker::kUser;
    o.passcode = broker_->password();
    o.destination = "/queue/" + queue;
    return o;
  }
};

TEST_F(RoutingFeedMeterTest, CountsMessagesAndKeepsTheLatestForecastTime) {
  const StompOptions o = options("meter.count");
  lumobench::RoutingFeedMeter meter(o);
  // Before any message the meter reports 0 as its newest forecast time.
  EXPECT_EQ(meter.newestForecastNs(), 0);

  // The latest forecast is not the last message.
  std::string out;
  // The newest time, ending in 09, arrives second and is followed by an older one, so a meter that
  // kept the last time would report the one ending in 05.
  for (long seconds : {1765704601L, 1765704609L, 1765704605L}) {
    DenormalizedForecast f;
    f.time = FLQ::timestamp(seconds, 0);
    const std::string text = kyv::routingMessageXml(f);
    // All three SEND frames go into one buffer, each with a content-length equal to its text's
    // size.
    lumo::messaging::appendFrame(out, StompFrame{"SEND",
                                                 {{"destination", o.destination},
                                                  {"content-length", std::to_string(text.size())}},
                                                 text});
  }
  // writeSome is called until the buffer is empty, which the loop takes to mean everything has
  // been written.
  auto sender = StompConnection::open(o);
  while (!out.empty()) sender->writeSome(out);

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // Polls every 20 ms for up to 60 s so that a slow broker does not make the count flaky.
  while (meter.received() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(meter.received(), 3);
  // The expected value is the 09 second in nanoseconds: 1765704609 × 10^9.
  EXPECT_EQ(meter.newestForecastNs(), 1765704609LL * 1000000000);
  EXPECT_EQ(meter.failure(), "");
}

TEST_F(RoutingFeedMeterTest, ARefusedLoginIsAStartError) {
  StompOptions o = options("meter.refused");
  o.passcode = "wrong";
  // A wrong passcode is refused by the broker, and the meter's constructor turns that into
  // std::runtime_error.
  EXPECT_THROW(lumobench::RoutingFeedMeter meter(o), std::runtime_error);
}

}  // namespace
