#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/runtime/Log.h"

namespace {

// Sends the default writer's lines to a file of its own for one test; restores standard error and
// the levels after it.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() / ("lumo-log-" + std::to_string(::getpid()));
    std::filesystem::remove(path_);
    FLQ::setLogFile(path_.string());
    saved_log_ = FLQ::logger_max_level.exchange(FLQ::L_TRACE);
    saved_trace_ = FLQ::app_trace_level.exchange(FLQ::T_TRACE);
  }
  void TearDown() override {
    FLQ::setLogFile("");
    FLQ::logger_max_level = saved_log_;
    FLQ::app_trace_level = saved_trace_;
    std::filesystem::remove(path_);
  }
  std::vector<std::string> lines() const {
    std::ifstream in(path_);
    std::vector<std::string> result;
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
  std::filesystem::path path_;
  int saved_log_ = 0;
  int saved_trace_ = 0;
};

// A RecordedAtTime whose encoded line feed (&#10;) the XML parser decoded: the rest of the text
// looks like a whole log line of its own.
const std::string kForged =
    "2024-05-01T10:00:00Z\n2024-05-01T10:00:01.000Z log ERROR siri - x.cc:1 forged record";

TEST_F(LogFileTest, ForgedLineStaysInsideItsRecordOnBothChannels) {
  FLQ::write_log(FLQ::L_ERROR, "siri", "parse", "SiriXML1.cc", 7, "bad time " + kForged);
  FLQ::write_appmsg(FLQ::T_ERROR, "siri", "parse", "SiriXML1.cc", 8, "bad time " + kForged);
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  for (const std::string& line : got) {
    EXPECT_NE(line.find("bad time 2024-05-01T10:00:00Z\\n2024-05-01T10:00:01.000Z log ERROR"),
              std::string::npos)
        << line;
  }
  EXPECT_NE(got[0].find(" log ERROR siri parse SiriXML1.cc:7 "), std::string::npos) << got[0];
  EXPECT_NE(got[1].find(" trace ERROR siri parse SiriXML1.cc:8 "), std::string::npos) << got[1];
}

TEST_F(LogFileTest, ControlCharactersAreWrittenEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"line feed", "a\nb", "a\\nb"},
      {"carriage return", "a\rb", "a\\rb"},
      {"tab", "a\tb", "a\\tb"},
      {"zero byte", std::string("a\0b", 3), "a\\x00b"},
      {"escape", "a\x1b[2Jb", "a\\x1b[2Jb"},
      {"delete", "a\x7f!", "a\\x7f!"},
      {"backslash, so the escapes read back", "a\\nb", "a\\\\nb"},
      {"UTF-8 unchanged", "Tr\xc3\xa4nk", "Tr\xc3\xa4nk"},
  };
  for (const Case& c : cases) {
    FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "f.cc", 1, c.text);
  }
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string suffix = " f.cc:1 " + cases[i].written;
    ASSERT_GE(got[i].size(), suffix.size());
    EXPECT_EQ(got[i].substr(got[i].size() - suffix.size()), suffix);
  }
}

TEST_F(LogFileTest, EveryFieldIsEscaped) {
  FLQ::write_log(FLQ::L_INFO, "asp\nect", "fun\rction", "fi\nle.cc", 3, "text");
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" asp\\nect fun\\rction fi\\nle.cc:3 text"), std::string::npos) << got[0];
}

TEST(LogHandler, ReceivesTheTextAsGiven) {
  std::vector<FLQ::LogRecord> records;
  FLQ::LogHandler previous =
      FLQ::setLogHandler([&records](const FLQ::LogRecord& r) { records.push_back(r); });
  FLQ::write_log(FLQ::L_ERROR, "siri", "parse", "x.cc", 1, kForged);
  FLQ::setLogHandler(previous);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, kForged);
}

}  // namespace
