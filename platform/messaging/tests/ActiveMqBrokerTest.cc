// The throwaway broker starts on ports of its own: a free port that another process takes before
// the broker binds it costs a start on other ones, not a broker without its connector.
#include <gtest/gtest.h>

#include "platform/messaging/StompConnection.h"
#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/testing/TakenLoopbackPort.h"

namespace lumo::messaging::testing {
namespace {

TEST(ActiveMqBroker, StartsOnOtherPortsWhenAPortIsTaken) {
  lumo::testing::TakenLoopbackPort taken;
  std::string why;
  std::unique_ptr<ActiveMqBroker> broker = ActiveMqBroker::start(&why);
  ASSERT_TRUE(broker) << why;
  EXPECT_TRUE(taken.handedOut());
  EXPECT_NE(broker->stompPort(), taken.port());
  EXPECT_NE(broker->openwirePort(), taken.port());
  StompOptions options;
  options.port = broker->stompPort();
  options.login = ActiveMqBroker::kUser;
  options.passcode = ActiveMqBroker::kPassword;
  EXPECT_NO_THROW(StompConnection::open(options));
}

}  // namespace
}  // namespace lumo::messaging::testing
