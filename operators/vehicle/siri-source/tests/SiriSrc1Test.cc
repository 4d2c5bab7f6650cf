#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-source/SiriSrc1.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::testing::OperatorHarness;

void sendPost(FLQ::uint32 port, const std::string& bytes) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<FLQ::uint16>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(SiriSrc1, RegisteredKindServesAPostOverLoopback) {
  auto h = OperatorHarness::ofKind(
      "siriHandler::SiriSrc1",
      {.name = "siriHandler::SiriSrc1",
       .constants = {{"port", "0"}, {"blockSize", "5"}, {"bindAddress", "127.0.0.1"}},
       .inputs = 0});
  h->startThreads();
  FLQ::uint32 port = static_cast<siriHandler::SiriSrc1&>(h->op()).listeningPort(5);
  ASSERT_NE(port, 0u);
  sendPost(port, "<Siri/>");
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (h->punctuations().empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  h->stopThreads();
  auto posts = h->tuples<siriHandler::SiriPost>();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(posts[0].postData.view(), "<Siri");
  EXPECT_EQ(posts[1].postData.view(), "/>");
  EXPECT_EQ(h->punctuations(), (std::vector<FLQ::Punctuation>{FLQ::Punctuation::WindowMarker,
                                                              FLQ::Punctuation::FinalMarker}));
}

TEST(SiriSrc1, BadSettingsFailConstructionNamingTheOperator) {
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
