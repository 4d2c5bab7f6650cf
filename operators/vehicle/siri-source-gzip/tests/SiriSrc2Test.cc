#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "operators/vehicle/records/SiriPost.h"
#include "operators/vehicle/siri-source-gzip/SiriSrc2.h"
#include "platform/runtime/testing/Gzip.h"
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

void awaitMarkers(const OperatorHarness& h, std::size_t n) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (h.punctuations().size() < n && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(h.punctuations().size(), n);
}

TEST(SiriSrc2, InflatesEachConnectionAndIsRegistered) {
  ASSERT_NE(FLQ::OperatorRegistry::instance().find("siriHandler::SiriSrc2"), nullptr);
  auto h = OperatorHarness::of<siriHandler::SiriSrc2>(
      {.name = "siriHandler::SiriSrc2",
       .constants = {{"port", "0"}, {"blockSize", "4096"}, {"bindAddress", "127.0.0.1"}},
       .inputs = 0});
  h->startThreads();
  FLQ::uint32 port = static_cast<siriHandler::SiriSrc2&>(h->op()).listeningPort(5);
  ASSERT_NE(port, 0u);
  const std::string post = "<Siri>" + std::string(8192 - 13, ' ') + "</Siri>";
  sendPost(port, FLQ::testing::gzipCompress(post));
  awaitMarkers(*h, 1);
  sendPost(port, "plain text is no gzip stream");
  awaitMarkers(*h, 2);
  h->stopThreads();
  auto posts = h->tuples<siriHandler::SiriPost>();
  ASSERT_EQ(posts.size(), 2u);
  EXPECT_EQ(std::string(posts[0].postData.view()) + std::string(posts[1].postData.view()), post);
  EXPECT_EQ(h->metric("nInvalidTuples"), 1);
}

}  // namespace
