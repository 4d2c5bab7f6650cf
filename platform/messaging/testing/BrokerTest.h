// A GoogleTest fixture for suites that run against one throwaway ActiveMQ broker: the broker starts
// before the suite's first test and is stopped after its last. A test that stopped or crashed the
// broker leaves it to the next test's SetUp(), which starts it again on the same ports.
//
// A derived fixture that has its own SetUp() calls
// ASSERT_NO_FATAL_FAILURE(BrokerTest::SetUp()) first. Header only; link lumo-messaging-testing.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/messaging/testing/ActiveMqBroker.h"
#include "platform/messaging/testing/JmsProbe.h"

namespace lumo::messaging::testing {

class BrokerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    broker_ = ActiveMqBroker::start(&why).release();
    if (broker_ == nullptr) FAIL() << why;
  }
  static void TearDownTestSuite() {
    delete broker_;
    broker_ = nullptr;
  }
  void SetUp() override {
    ASSERT_NE(broker_, nullptr);
    if (!broker_->running()) {
      ASSERT_TRUE(broker_->startAgain());
    }
  }

  // A JMS consumer of queue `queue`, subscribed; nullptr (a failed expectation) when it does not
  // start. It ends after `count` messages (0: no limit) or `idle_ms` without one.
  std::unique_ptr<JmsProbe> probe(const std::string& queue, int count, int idle_ms = 20000) const {
    std::string why;
    auto p = JmsProbe::start(*broker_, "queue", queue, count, idle_ms, &why);
    EXPECT_NE(p, nullptr) << why;
    return p;
  }

  // Owned by the suite that is running (suites of one program run one after the other).
  static inline ActiveMqBroker* broker_ = nullptr;
};

}  // namespace lumo::messaging::testing
