// siri-feed replay on the example deliveries published with the SIRI standard: the files' times,
// which files are deliveries, their order by name and by recorded time, the clock file standing at
// each file's time when it is sent, the pacing by the recorded times, and gzip over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/siri-feed/RecordedReplay.h"
#include "tools/siri-feed/tests/Listener.h"

namespace {

namespace fs = std::filesystem;
using lumo::tools::DeliveryResult;
using lumo::tools::RecordedReplay;
using lumo::tools::ReplayOptions;

constexpr const char* kSimple = "exv_vehicleMonitoring_response_simple.xml";    // 2004-12-17
constexpr const char* kDeadRun = "exv_vehicleMonitoring_response_deadrun.xml";  // 2026-07-22
constexpr double kSimpleTime = 1103293847;   // 2004-12-17T09:30:47-05:00
constexpr double kDeadRunTime = 1784730027;  // 2026-07-22T09:20:27-05:00

std::string readText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A scratch folder holding the two examples and a delivery without any report (no time).
class RecordedReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("siri-feed-replay-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "deliveries");
    const fs::path examples = fs::path(LUMO_SOURCE_DIR) / "operators/vehicle/testdata/siri-cen";
    for (const char* name : {kSimple, kDeadRun}) {
      fs::copy_file(examples / name, dir_ / "deliveries" / name);
    }
    std::ofstream(dir_ / "deliveries" / "heartbeat.xml")
        << "<Siri xmlns=\"http://www.siri.org.uk/siri\"><ServiceDelivery/></Siri>\n";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Replays with a sender that keeps each delivery and the clock file as it stood then.
  struct Sent {
    std::string bytes;
    double clock_s;
  };
  std::vector<Sent> replay(ReplayOptions options, std::string* why = nullptr) {
    options.clock_file = (dir_ / "clock").string();
    std::vector<Sent> sent;
    RecordedReplay r(options, [&](const std::string& bytes, double) {
      sent.push_back({bytes, std::stod(readText(dir_ / "clock"))});
      return DeliveryResult{};
    });
    std::string error = r.load();
    if (error.empty()) error = r.play();
    if (why != nullptr) *why = error;
    EXPECT_TRUE(why != nullptr || error.empty()) << error;
    EXPECT_EQ(r.deliveriesSent(), sent.size());
    return sent;
  }
  std::string file(const char* name) { return readText(dir_ / "deliveries" / name); }

  fs::path dir_;
};

TEST_F(RecordedReplayTest, RecordedTimes) {
  struct Case {
    const char* text;
    double expected;  // -1: does not read
  };
  const Case cases[] = {
      {"2004-12-17T09:30:47-05:00", kSimpleTime},
      {"2004-12-17T14:30:47Z", kSimpleTime},
      {"2004-12-17T14:30:47", kSimpleTime},
      {"2004-12-17T16:00:47.25+01:30", kSimpleTime + 0.25},
      {"2004-12-17 14:30:47Z", -1},
      {"2004-13-17T14:30:47Z", -1},
      {"2004-12-17T14:30:47+0100", -1},
      {"2004-12-17T14:30:47Zx", -1},
      {"2004-12-17T14:30:47.Z", -1},
      {"", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto t = lumo::tools::recordedTime(c.text);
    if (c.expected < 0) {
      EXPECT_FALSE(t.has_value());
    } else {
      ASSERT_TRUE(t.has_value());
      EXPECT_DOUBLE_EQ(*t, c.expected);
    }
  }
  EXPECT_EQ(lumo::tools::latestRecordedTime(file(kSimple)), kSimpleTime);
  EXPECT_EQ(lumo::tools::latestRecordedTime(file(kDeadRun)), kDeadRunTime);
  // The latest of several, a prefix and blanks read; other elements and unreadable texts do not.
  EXPECT_EQ(
      lumo::tools::latestRecordedTime("<s:RecordedAtTime> 2004-12-17T14:30:48Z </s:RecordedAtTime>"
                                      "<RecordedAtTime>2004-12-17T14:30:47Z</RecordedAtTime>"
                                      "<RecordedAtTimeX>2030-01-01T00:00:00Z</RecordedAtTimeX>"
                                      "<RecordedAtTime>yesterday</RecordedAtTime>"),
      kSimpleTime + 1);
  EXPECT_FALSE(lumo::tools::latestRecordedTime(file("heartbeat.xml")).has_value());
}

// By name the dead run (2026) comes first; the clock does not go back for the 2004 example after
// it, and the heartbeat takes the time of the file before it. By recorded time the heartbeat
// (the simple example's time, later by name) follows the simple example.
TEST_F(RecordedReplayTest, OrderAndClockAtEachDelivery) {
  struct Case {
    const char* name;
    bool by_recorded_time;
    std::vector<std::string> files;
    std::vector<double> clocks;
  };
  const Case cases[] = {
      {"by name",
       false,
       {kDeadRun, kSimple, "heartbeat.xml"},
       {kDeadRunTime, kDeadRunTime, kDeadRunTime}},
      {"by recorded time",
       true,
       {kSimple, "heartbeat.xml", kDeadRun},
       {kSimpleTime, kSimpleTime, kDeadRunTime}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayOptions options;
    options.paths = {(dir_ / "deliveries").string()};
    options.by_recorded_time = c.by_recorded_time;
    options.speedup = 0;
    const auto sent = replay(options);
    ASSERT_EQ(sent.size(), c.files.size());
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].bytes, file(c.files[i].c_str())) << c.files[i];
      EXPECT_DOUBLE_EQ(sent[i].clock_s, c.clocks[i]) << c.files[i];
    }
  }
}

// A folder of recordings often holds more than deliveries: a manifest, notes, a compressed copy.
// Only the files named *.xml go out; the others are skipped and listed, whether found in the
// folder or named on the command line.
TEST_F(RecordedReplayTest, SendsOnlyTheDeliveryFiles) {
  struct Case {
    const char* name;
    bool delivery;
  };
  const Case cases[] = {
      {"manifest.csv", false}, {"notes.txt", false}, {"copy.xml.gz", false},
      {"backup.xml~", false},  {"xml", false},       {"LOUD.XML", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumo::tools::isDeliveryFile((dir_ / "deliveries" / c.name).string()), c.delivery);
  }

  std::ofstream(dir_ / "deliveries" / "manifest.csv") << "file,vehicles\n"
                                                      << kDeadRun << ",1\n"
                                                      << kSimple << ",1\n";
  std::ofstream(dir_ / "deliveries" / "copy.xml.gz") << "not sent";
  std::ofstream(dir_ / "notes.txt") << "recorded on the 10th\n";
  ReplayOptions options;
  options.paths = {(dir_ / "deliveries").string(), (dir_ / "notes.txt").string()};
  options.speedup = 0;
  std::vector<std::string> sent;
  RecordedReplay r(options, [&](const std::string& bytes, double) {
    sent.push_back(bytes);
    return DeliveryResult{};
  });
  ASSERT_EQ(r.load(), "");
  ASSERT_EQ(r.play(), "");
  EXPECT_EQ(sent, (std::vector<std::string>{file(kDeadRun), file(kSimple), file("heartbeat.xml")}));
  EXPECT_EQ(r.skipped(), (std::vector<std::string>{(dir_ / "deliveries" / "copy.xml.gz").string(),
                                                   (dir_ / "deliveries" / "manifest.csv").string(),
                                                   (dir_ / "notes.txt").string()}));

  // Nothing but other files: no delivery, said as such.
  ReplayOptions none;
  none.paths = {(dir_ / "notes.txt").string()};
  RecordedReplay nothing(none);
  EXPECT_EQ(nothing.load(), "no delivery file (.xml) found");
  EXPECT_EQ(nothing.skipped().size(), 1u);
}

// Two deliveries 1.5 s apart in recorded time, at three times real time after a lead of 1.5 s:
// at least a second of real time, the clock at each one's time when it goes out.
TEST_F(RecordedReplayTest, FollowsTheRecordedTimesAtTheSpeedup) {
  const std::string simple = file(kSimple);
  std::ofstream(dir_ / "first.xml") << simple;
  std::string later = simple;
  for (std::size_t at = later.find("09:30:47-05:00"); at != std::string::npos;
       at = later.find("09:30:47-05:00", at)) {
    later.replace(at, 14, "09:30:48.5-05:00");
  }
  std::ofstream(dir_ / "second.xml") << later;
  ReplayOptions options;
  options.paths = {(dir_ / "second.xml").string(), (dir_ / "first.xml").string()};
  options.speedup = 3;
  options.lead_s = 1.5;
  options.tick_ms = 20;
  const auto began = std::chrono::steady_clock::now();
  const auto sent = replay(options);
  const double real_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].bytes, simple);  // by name: first.xml
  EXPECT_DOUBLE_EQ(sent[0].clock_s, kSimpleTime);
  EXPECT_DOUBLE_EQ(sent[1].clock_s, kSimpleTime + 1.5);
  EXPECT_GE(real_s, 0.99);
}

TEST_F(RecordedReplayTest, GzipOverLoopback) {
  lumo::tools::testing::Listener listener;
  ReplayOptions options;
  options.paths = {(dir_ / "deliveries" / kSimple).string(),
                   (dir_ / "deliveries" / kDeadRun).string()};
  options.port = listener.port();
  options.gzip = true;
  options.speedup = 0;
  RecordedReplay r(options);
  ASSERT_EQ(r.load(), "");
  ASSERT_EQ(r.play(), "");
  for (int i = 0; i < 200 && listener.received().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const auto received = listener.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(lumo::tools::testing::gunzip(received[0]), file(kDeadRun));
  EXPECT_EQ(lumo::tools::testing::gunzip(received[1]), file(kSimple));
}

TEST_F(RecordedReplayTest, RefusedInputAndOptions) {
  std::string why;
  ReplayOptions missing;
  missing.paths = {(dir_ / "nothing-here").string()};
  EXPECT_TRUE(replay(missing, &why).empty());
  EXPECT_NE(why.find("nothing-here: no such file or directory"), std::string::npos) << why;

  ReplayOptions no_time;
  no_time.paths = {(dir_ / "deliveries" / "heartbeat.xml").string()};
  EXPECT_TRUE(replay(no_time, &why).empty());
  EXPECT_NE(why.find("no file holds a RecordedAtTime"), std::string::npos) << why;

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  const Case cases[] = {
      {{}, "no delivery file or directory given"},
      {{"--order", "time", "d"}, "bad value for --order: 'time'"},
      {{"--speedup", "-1", "d"}, "bad value for --speedup"},
      {{"--port", "0", "d"}, "bad value for --port"},
      {{"d", "--clock-file"}, "missing value: --clock-file"},
      {{"--loop", "1", "d"}, "unknown option: --loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    ReplayOptions o;
    std::string error;
    EXPECT_FALSE(lumo::tools::parseReplayOptions(c.args, o, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
  ReplayOptions o;
  std::string error;
  ASSERT_TRUE(lumo::tools::parseReplayOptions(
      {"--order", "recorded", "--gzip", "a", "--speedup", "0", "b"}, o, error))
      << error;
  EXPECT_EQ(o.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o.by_recorded_time);
  EXPECT_TRUE(o.gzip);
  EXPECT_EQ(o.speedup, 0);
}

}  // namespace
