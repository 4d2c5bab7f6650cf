/*
 * Tests the runtime log writer. Control characters in every field of a line, on both the log and
 * the trace channel, are written escaped, so no text can pose as a separate line. Source paths are
 * cut to the bare file name. Lines that cannot be written are counted and reported, and logging
 * resumes once writing works again. A handler receives the unescaped text. LogFileTest sends lines
 * to a scratch file per test; FileSizeLimit imitates a full disk, and StderrCapture collects what
 * the writer says on standard error meanwhile.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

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
    // The process ID keeps concurrent runs of the test binary apart, and a file left by an earlier
    // run is removed first.
    path_ = std::filesystem::temp_directory_path() / ("lumo-log-" + std::to_string(::getpid()));
    std::filesystem::remove(path_);
    FLQ::setLogFile(path_.string());
    // exchange raises both levels to their most verbose and keeps the old values, so every write
    // in a test reaches the file; TearDown puts them back.
    saved_log_ = FLQ::logger_max_level.exchange(FLQ::L_TRACE);
    saved_trace_ = FLQ::app_trace_level.exchange(FLQ::T_TRACE);
  }
  void TearDown() override {
    FLQ::setLogFile("");
    FLQ::logger_max_level = saved_log_;
    FLQ::app_trace_level = saved_trace_;
    std::filesystem::remove(path_);
  }
  // Rereads the file on every call. Each escaped record must stay on one line, so the line count
  // equals the number of records written.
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

// The line feed inside kForged must come out as the two characters \n, leaving exactly two lines.
// The first is labelled " log ERROR" and the second " trace ERROR".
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

// Every line names its source the same way, whether the caller gave __FILE__ (the build's whole
// path) or the bare name.
TEST_F(LogFileTest, LinesNameTheSourceFileWithoutItsFolders) {
  FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "/home/build/lumo/platform/Feed.cc", 12, "whole");
  FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "Feed.cc", 13, "bare");
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find(" fn Feed.cc:12 whole"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find(" fn Feed.cc:13 bare"), std::string::npos) << got[1];
}

TEST_F(LogFileTest, ControlCharactersAreWrittenEscaped) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  // The zero byte needs the explicit length 3, as a literal would end at it. A backslash is
  // doubled, so a written "\n" can only mean an escaped line feed. Bytes of 0x80 and above, as in
  // UTF-8, pass unchanged.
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
    // Each case is checked against the end of its line, after the source "f.cc:1", so the prefix
    // fields do not matter.
    const std::string suffix = " f.cc:1 " + cases[i].written;
    ASSERT_GE(got[i].size(), suffix.size());
    EXPECT_EQ(got[i].substr(got[i].size() - suffix.size()), suffix);
  }
}

TEST_F(LogFileTest, EveryFieldIsEscaped) {
  // The aspect, function and file name are escaped like the text.
  FLQ::write_log(FLQ::L_INFO, "asp\nect", "fun\rction", "fi\nle.cc", 3, "text");
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_NE(got[0].find(" asp\\nect fun\\rction fi\\nle.cc:3 text"), std::string::npos) << got[0];
}

// The file size limit of this process at `bytes` while an instance lives: a write beyond it fails
// (EFBIG) as on a full disk, without the signal that would end the process.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored before the limit is set. The destructor restores the limit first and the
  // signal after, the reverse order.
  explicit FileSizeLimit(rlim_t bytes) {
    previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limited = previous_;
    // Only the soft limit changes; the hard limit is kept, so the destructor can raise it again.
    limited.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_signal_);
  }

 private:
  rlimit previous_{};
  void (*previous_signal_)(int);
};

// Standard error sent to a pipe until text() reads what was written.
class StderrCapture {
 public:
  // After dup2 the only write end of the pipe is descriptor 2. Once restore points 2 back, reading
  // reaches end of file. Since reading begins only then, the text written meanwhile must fit in
  // the pipe's buffer.
  StderrCapture() {
    EXPECT_EQ(::pipe(pipe_), 0);
    saved_ = ::dup(2);
    ::dup2(pipe_[1], 2);
    ::close(pipe_[1]);
  }
  ~StderrCapture() { restore(); }
  std::string text() {
    // Restoring first closes the last write end, so the read loop ends instead of blocking.
    restore();
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
    return out;
  }

 private:
  // Resetting saved_ to -1 makes repeated calls, and the destructor after text(), do nothing.
  void restore() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
    saved_ = -1;
  }
  int pipe_[2] = {-1, -1};
  int saved_ = -1;
};

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  // Searching from at + 1 also counts overlapping occurrences.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// The limit is the file's size after "before", so no further byte fits. The three "lost" lines are
// counted and the failure is said once on standard error. After the limit is lifted, the next
// write first adds a line with the number lost, then "after", three lines in all.
TEST_F(LogFileTest, LinesThatCannotBeWrittenAreCountedReportedOnceAndLoggingResumes) {
  FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "f.cc", 1, "before");
  const std::uint64_t lost_before = FLQ::logLinesLost();
  std::string reported;
  {
    FileSizeLimit full(std::filesystem::file_size(path_));
    StderrCapture stderr_text;
    for (int i = 0; i < 3; ++i) FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "f.cc", 2, "lost");
    // Read inside the block, while the limit still holds, so the capture covers only the failed
    // writes.
    reported = stderr_text.text();
  }
  FLQ::write_log(FLQ::L_INFO, "aspect", "fn", "f.cc", 3, "after");

  EXPECT_EQ(FLQ::logLinesLost() - lost_before, 3u);
  EXPECT_EQ(occurrences(reported, "cannot write the log file " + path_.string()), 1u) << reported;
  const std::vector<std::string> got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_NE(got[0].find(" f.cc:1 before"), std::string::npos) << got[0];
  EXPECT_NE(got[1].find(" 3 log lines lost while the log file could not be written"),
            std::string::npos)
      << got[1];
  EXPECT_NE(got[2].find(" f.cc:3 after"), std::string::npos) << got[2];
}

// The handler gets the record's text unescaped, line feed included. The previous handler is put
// back before the checks, so a failed assertion leaves no handler pointing at the local vector.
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
