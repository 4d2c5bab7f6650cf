// Runs the lumo binary on small descriptions and checks what it leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

struct RunResult {
  int status;
  std::string output;
};

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("lumo-host-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path write(const std::string& name, const std::string& text) {
    fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Runs lumo to its end; stderr is captured.
  RunResult run(const fs::path& description) {
    std::string cmd = std::string(LUMO_BINARY) + " run " + description.string() + " 2>" +
                      (dir_ / "stderr.txt").string();
    int status = std::system(cmd.c_str());
    return {WEXITSTATUS(status), read(dir_ / "stderr.txt")};
  }
  fs::path dir_;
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
  RunResult r = run(write("app.yaml", kTwoElements));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(read(dir_ / "data" / "out.csv"),
            "1,\"bus, 12\"\n2,\"bus, 12\"\n3,\"bus, 12\"\n4,\"bus, 12\"\n5,\"bus, 12\"\n");
}

TEST_F(HostTest, BadRuntimeConstantStopsStartUpNamingOperatorAndConstant) {
  std::string text = kTwoElements;
  text.replace(text.find("iterations: \"5\""), 15, "iterations: many");
  RunResult r = run(write("app.yaml", text));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("beacon"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("'iterations'"), std::string::npos) << r.output;
}

TEST_F(HostTest, UnknownKindIsRefusedWithItsLine) {
  std::string text = kTwoElements;
  text.replace(text.find("kind: FileSink"), 14, "kind: FileSunk");
  RunResult r = run(write("app.yaml", text));
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.output.find("line 18"), std::string::npos) << r.output;
}

TEST_F(HostTest, SigtermStopsAnEndlessSourceCleanlyAndFlushesTheSink) {
  std::string text = kTwoElements;
  text.replace(text.find("iterations: \"5\""), 15, "period: \"0.01\"");
  fs::path description = write("app.yaml", text);
  pid_t pid = fork();
  if (pid == 0) {
    execl(LUMO_BINARY, LUMO_BINARY, "run", description.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::string csv = read(dir_ / "data" / "out.csv");
  ASSERT_FALSE(csv.empty());
  EXPECT_EQ(csv.back(), '\n');  // flushed whole lines
  EXPECT_EQ(csv.rfind("1,", 0), 0u);
}

}  // namespace
