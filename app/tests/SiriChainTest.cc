// The front of the vehicle feed run by lumo: a SIRI delivery sent over loopback, plain and gzip,
// comes out of the conversion as vehicle-activity CSV lines.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <regex>
#include <thread>

#include "app/tests/LumoProcess.h"
#include "app/tests/SimpleDelivery.h"
#include "platform/runtime/testing/Gzip.h"
#include "platform/runtime/testing/Loopback.h"
#include "platform/testing/TakenLoopbackPort.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;
using lumotest::startListening;
namespace fs = std::filesystem;

// The service area `north` is the northern bound of: "90" keeps every position, "-90" none.
std::string description(int plain_port, int gzip_port, const std::string& north = "90") {
  return R"(
dataDirectory: data
log: {file: lumo.log}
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
                    missingDelayValue: "0", cityNorth: ")" +
         north + R"(", citySouth: "-90",
                    cityEast: "180", cityWest: "-180", recordTimeFieldName: RecordedAtTime,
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

// The first port picked is taken by another process: lumo starts again on other ones.
TEST(SiriChain, DeliveriesOverLoopbackPlainAndGzipBecomeVehicleActivity) {
  ScratchDir dir("lumo-siri-chain");
  lumo::testing::TakenLoopbackPort taken;
  std::vector<int> ports;
  auto started = startListening(
      2, [&](const std::vector<int>& p) { return dir.write("app.yaml", description(p[0], p[1])); },
      dir.path() / "stderr.txt", ports);
  ASSERT_NE(started, nullptr) << readFile(dir.path() / "stderr.txt");
  EXPECT_TRUE(taken.handedOut());
  LumoProcess& lumo = *started;
  const int plain = ports[0];
  const int gzip = ports[1];
  const std::string delivery = lumotest::simpleDelivery();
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
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(plain, delivery, 100));
  awaitLines(2);
  // The gzip producer binds the SIRI namespace to a prefix, as feeds in the field often do; its
  // reports are recorded a millisecond later, else they would repeat the plain ones.
  const std::string later = lumotest::simpleDelivery(1);
  std::string prefixed;
  for (std::size_t i = 0; i < later.size(); ++i) {
    prefixed += later[i];
    if (later[i] != '<') continue;
    if (later[i + 1] == '/') prefixed += later[++i];
    if (std::isalpha(static_cast<unsigned char>(later[i + 1]))) prefixed += "siril:";
  }
  const std::size_t declaration = prefixed.find("xmlns=");
  ASSERT_NE(declaration, std::string::npos);
  prefixed.replace(declaration, 6, "xmlns:siril=");
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(gzip, FLQ::testing::gzipCompress(prefixed), 100));
  awaitLines(4);
  EXPECT_EQ(lumo.terminate(), 0) << readFile(dir.path() / "stderr.txt");
  lines = readFile(csv);
  // Two activities per delivery, recorded 2004-12-17T09:30:47-05:00.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
  EXPECT_EQ(lines.rfind("(1103293847,0,0),(1103293847,0,0),\"Line123\"", 0), 0u) << lines;
  EXPECT_NE(lines.find("\"VEH987654\""), std::string::npos);
  EXPECT_NE(lines.find("\"VEH987659\""), std::string::npos);
  // The gzip lines are the plain ones but for the recorded time, as number and as text.
  const std::size_t half = lines.find('\n', lines.find('\n') + 1) + 1;
  std::string plain_lines = lines.substr(0, half);
  for (auto [from, to] :
       {std::pair{"(1103293847,0,0),(1103293847,0,0)", "(1103293847,1000000,0),(1103293847,0,0)"},
        std::pair{"09:30:47-05:00", "09:30:47.001-05:00"}}) {
    ASSERT_EQ(lumotest::occurrences(plain_lines, from), 2u) << lines;
    for (std::size_t at = plain_lines.find(from); at != std::string::npos;
         at = plain_lines.find(from, at + 1)) {
      plain_lines.replace(at, std::string(from).size(), to);
    }
  }
  EXPECT_EQ(plain_lines, lines.substr(half)) << lines;
}

// A catalogue message names, in the log line's location field, the operator's source line that
// logged it, not the logging library.
TEST(SiriChain, LogLineOfADroppedPositionNamesTheOperatorsSourceLine) {
  ScratchDir dir("lumo-siri-chain-location");
  std::vector<int> ports;
  auto lumo = startListening(
      2,
      [&](const std::vector<int>& p) {
        return dir.write("app.yaml", description(p[0], p[1], "-90"));
      },
      dir.path() / "stderr.txt", ports);
  ASSERT_NE(lumo, nullptr) << readFile(dir.path() / "stderr.txt");
  ASSERT_TRUE(FLQ::testing::sendOverLoopback(ports[0], lumotest::simpleDelivery(), 100));
  const fs::path log = dir.path() / "lumo.log";
  for (int i = 0; i < 400 && readFile(log).find("BQRZW0008E") == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lumo->terminate(), 0) << readFile(dir.path() / "stderr.txt");
  // "TIME log ERROR - - SiriFlq.cc:LINE [SiriHandler] BQRZW0008E - ..."
  const std::regex dropped(
      R"(log ERROR - - SiriFlq\.cc:[1-9][0-9]* \[SiriHandler\] BQRZW0008E - )");
  const std::string text = readFile(log);
  EXPECT_TRUE(std::regex_search(text, dropped)) << text;
  EXPECT_EQ(text.find("g11n"), std::string::npos) << text;
}

}  // namespace
