// The front of the vehicle feed run by lumo: a SIRI delivery sent over loopback, plain and gzip,
// comes out of the conversion as vehicle-activity CSV lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "app/tests/LumoProcess.h"
#include "platform/runtime/testing/Gzip.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
namespace fs = std::filesystem;

// A loopback port that was free a moment ago.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// Sends `bytes` as one connection, retrying while the server is not up yet.
bool sendTo(int port, const std::string& bytes) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      bool ok = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(bytes.size());
      close(fd);
      return ok;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string description(int plain_port, int gzip_port) {
  return R"(
dataDirectory: data
processingElements:
  - name: sources
    libraries: [siri-source, siri-source-gzip]
    operators:
      - {name: src1, kind: "siriHandler::SiriSrc1", constants: {port: ")" +
         std::to_string(plain_port) + R"(", blockSize: "7", bindAddress: 127.0.0.1}}
      - {name: src2, kind: "siriHandler::SiriSrc2", constants: {port: ")" +
         std::to_string(gzip_port) + R"(", blockSize: "7", bindAddress: 127.0.0.1}}
  - name: parse
    libraries: [siri-xml, siri-convert]
    operators:
      - {name: xml, kind: "siriHandler::SiriXML1"}
      - name: convert
        kind: "siriHandler::SiriFlq"
        constants: {dataFrameRefCount: "0", dataFrameRefIndex: "0", defaultDataFrameRef: "",
                    delayCount: "0", noDelayText: "-", delayCompareIndex: "0", delayTrimChars: " ",
                    delayDivisor: "1000000", delayIndex: "0", noDelayValue: "0",
                    missingDelayValue: "0", cityNorth: "90", citySouth: "-90", cityEast: "180",
                    cityWest: "-180", recordTimeFieldName: RecordedAtTime,
                    validTimeFieldName: ValidUntilTime, maxRecordLagSeconds: "-1",
                    outOfCityLogSource: SiriHandler, outOfCityMessageKey: BQRZW0008E,
                    initialIsInCity: "false", initialIsValidTimeString: "false",
                    initialIsGood: "false", initialMostRecentTs: "0"}
      - {name: sink, kind: FileSink, constants: {file: activity.csv, flush: "1"}}
streams:
  - {from: src1, to: xml}
  - {from: src2, to: xml}
  - {from: xml, to: convert}
  - {from: convert, to: sink}
)";
}

TEST(SiriChain, DeliveriesOverLoopbackPlainAndGzipBecomeVehicleActivity) {
  ScratchDir dir("lumo-siri-chain");
  int plain = freePort();
  int gzip = freePort();
  LumoProcess lumo(dir.write("app.yaml", description(plain, gzip)), dir.path() / "stderr.txt");
  std::string delivery = readFile(std::string(LUMO_SOURCE_DIR) +
                                  "/operators/vehicle/testdata/siri-cen/"
                                  "exv_vehicleMonitoring_response_simple.xml");
  ASSERT_FALSE(delivery.empty());
  fs::path csv = dir.path() / "data" / "activity.csv";
  std::string lines;
  auto awaitLines = [&](long n) {
    for (int i = 0; i < 400; ++i) {
      lines = readFile(csv);
      if (std::count(lines.begin(), lines.end(), '\n') >= n) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  // One connection after the other: both sources feed the one parser, which reads the blocks
  // between two window markers as one document.
  ASSERT_TRUE(sendTo(plain, delivery));
  awaitLines(2);
  ASSERT_TRUE(sendTo(gzip, FLQ::testing::gzipCompress(delivery)));
  awaitLines(4);
  EXPECT_EQ(lumo.terminate(), 0) << readFile(dir.path() / "stderr.txt");
  lines = readFile(csv);
  // Two activities per delivery, recorded 2004-12-17T09:30:47-05:00.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
  EXPECT_EQ(lines.rfind("(1103293847,0,0),(1103293847,0,0),\"Line123\"", 0), 0u) << lines;
  EXPECT_NE(lines.find("\"VEH987654\""), std::string::npos);
  EXPECT_NE(lines.find("\"VEH987659\""), std::string::npos);
}

}  // namespace
