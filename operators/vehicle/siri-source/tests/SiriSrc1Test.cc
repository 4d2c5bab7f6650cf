/*
 * Checks that SiriSrc1, built by its registered kind name, serves a post over loopback. It also
 * checks that bad settings make construction fail with a message naming the operator.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-source/SiriSrc1.h"
#include "platform/runtime/testing/Loopback.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::testing::OperatorHarness;

TEST(SiriSrc1, RegisteredKindServesAPostOverLoopback) {
  // ofKind builds the operator through the registry, which also shows that the registration works.
  auto h = OperatorHarness::ofKind(
      "siriHandler::SiriSrc1",
      {.name = "siriHandler::SiriSrc1",
       .constants = {{"port", "0"}, {"blockSize", "5"}, {"bindAddress", "127.0.0.1"}},
       .inputs = 0});
  h->startThreads();
  FLQ::uint32 port = static_cast<siriHandler::SiriSrc1&>(h->op()).listeningPort(5);
  ASSERT_NE(port, 0u);
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(port, "<Siri/>"));
  h->waitForPunctuations(1);
  h->stopThreads();
  auto posts = h->tuples<siriHandler::SiriPost>();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].postData.view(), "<Siri");
  EXPECT_EQ(posts[1].postData.view(), "/>");
  // One window marker closes the connection, and the final marker follows when the threads stop.
  EXPECT_EQ(h->punctuations(), (std::vector<FLQ::Punctuation>{FLQ::Punctuation::WindowMarker,
                                                              FLQ::Punctuation::FinalMarker}));
}

TEST(SiriSrc1, BadSettingsFailConstructionNamingTheOperator) {
  // The cases are a missing blockSize, a zero blockSize, a port above 65535 and a non-numeric idle
  // timeout.
  const std::map<std::string, std::string> cases[] = {
      {{"port", "4000"}},
      {{"port", "4000"}, {"blockSize", "0"}},
      {{"port", "70000"}, {"blockSize", "10"}},
      {{"port", "4000"}, {"blockSize", "10"}, {"idleTimeoutSeconds", "soon"}},
  };
  for (const auto& constants : cases) {
    try {
      OperatorHarness::of<siriHandler::SiriSrc1>(
          {.name = "siriHandler::SiriSrc1", .constants = constants, .inputs = 0});
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr("siriHandler::SiriSrc1"));
    }
  }
}

}  // namespace
