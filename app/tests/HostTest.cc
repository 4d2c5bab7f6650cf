// Runs the lumo binary on small descriptions and checks what it leaves behind.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

struct RunResult {
  int status;
  std::string output;
};

class HostTest : public ::testing::Test {
 protected:
  HostTest() : dir_("lumo-host-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

  RunResult run(const std::string& description) {
    LumoProcess lumo(dir_.write("app.yaml", description), dir_.path() / "stderr.txt");
    int status = lumo.wait();
    return {status, readFile(dir_.path() / "stderr.txt")};
  }
  std::string output() { return readFile(dir_.path() / "data" / "out.csv"); }
  ScratchDir dir_;
};
const char kTwoElements[] = R"(
name: two-elements
dataDirectory: data
processingElements:
  - name: source
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          iterations: "5"
          attr.value: IterationCount()
          attr.label: '"bus, 12"'
  - name: work
    libraries: [runtime-sample]
    operators:
      - {name: "sample::AddOne", kind: "sample::AddOne"}
      - {name: sink, kind: FileSink, constants: {file: out.csv}}
streams:
  - {from: beacon, to: "sample::AddOne"}
  - {from: "sample::AddOne", to: sink}
)";

TEST_F(HostTest, BeaconThroughMappingToFileSinkAcrossTwoProcessingElements) {
  RunResult r = run(kTwoElements);
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(output(),
            "1,\"bus, 12\"\n2,\"bus, 12\"\n3,\"bus, 12\"\n4,\"bus, 12\"\n5,\"bus, 12\"\n");
}

TEST_F(HostTest, BadRuntimeConstantStopsStartUpNamingOperatorAndConstant) {
  std::string text = kTwoElements;
  text.replace(text.find("iterations: \"5\""), 15, "iterations: many");
  RunResult r = run(text);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("beacon"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("'iterations'"), std::string::npos) << r.output;
}

TEST_F(HostTest, UnknownKindIsRefusedWithItsLine) {
  std::string text = kTwoElements;
  text.replace(text.find("kind: FileSink"), 14, "kind: FileSunk");
  RunResult r = run(text);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("line 18"), std::string::npos) << r.output;
}

TEST_F(HostTest, SigtermStopsAnEndlessSourceCleanlyAndFlushesTheSink) {
  std::string text = kTwoElements;
  text.replace(text.find("iterations: \"5\""), 15, "period: \"0.01\"");
  text.replace(text.find("file: out.csv"), 13, "file: out.csv, flush: \"1\"");
  LumoProcess lumo(dir_.write("app.yaml", text), dir_.path() / "stderr.txt");
  for (int i = 0; i < 200 && output().find('\n') == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(lumo.terminate(), 0);
  std::string csv = output();
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');  // flushed whole lines
  EXPECT_EQ(csv.rfind("1,", 0), 0u);
}

}  // namespace
