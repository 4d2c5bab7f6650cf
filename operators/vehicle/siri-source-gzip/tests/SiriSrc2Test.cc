/*
 * Checks that SiriSrc2 inflates a gzip connection into blocks ending with a window marker. It also
 * checks that a connection that is not gzip yields only a marker and one invalid-tuple count.
 */
#include <gtest/gtest.h>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-source-gzip/SiriSrc2.h"
#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/Loopback.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::testing::OperatorHarness;

TEST(SiriSrc2, InflatesEachConnectionAndIsRegistered) {
  ASSERT_NE(FLQ::OperatorRegistry::instance().find("siriHandler::SiriSrc2"), nullptr);
  auto h = OperatorHarness::of<siriHandler::SiriSrc2>(
      {.name = "siriHandler::SiriSrc2",
       .constants = {{"port", "0"}, {"blockSize", "4096"}, {"bindAddress", "127.0.0.1"}},
       .inputs = 0});
  h->startThreads();
  FLQ::uint32 port = static_cast<siriHandler::SiriSrc2&>(h->op()).listeningPort(5);
  ASSERT_NE(port, 0u);
  // The 13 bytes of tags plus 8192 − 13 spaces make 8192 bytes, which is exactly two blocks of
  // 4096.
  const std::string post = "<Siri>" + std::string(8192 - 13, ' ') + "</Siri>";
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(port, FLQ::testing::gzipCompress(post)));
  h->waitForPunctuations(1);
  ASSERT_EQ(h->punctuations().size(), 1u);
  // Plain text ends its connection with a window marker but yields no post, so nInvalidTuples
  // rises to 1.
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(port, "plain text is no gzip stream"));
  h->waitForPunctuations(2);
  ASSERT_EQ(h->punctuations().size(), 2u);
  h->stopThreads();
  auto posts = h->tuples<siriHandler::SiriPost>();
  ASSERT_EQ(posts.size(), 2u);
  // Joining the two blocks must give back the original uncompressed text.
  EXPECT_EQ(std::string(posts[0].postData.view()) + std::string(posts[1].postData.view()), post);
  EXPECT_EQ(h->metric("nInvalidTuples"), 1);
}

}  // namespace
