// Runs lumo with a notification file between two processing elements: a Beacon's records written
// by FileSink in one, followed by a hot FileSource in the other and written out again, until
// SIGTERM.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>
#include <vector>

#include "app/tests/LumoProcess.h"

namespace {

using lumotest::LumoProcess;
using lumotest::readFile;
using lumotest::ScratchDir;

// The writer appends each Beacon tuple to notify.csv, flushed after each one, while the reader's
// hot FileSource follows that same file and writes what it reads to copy.csv. The label holds a
// comma and escaped quotes, so every line has to survive CSV quoting on its way through the file.
const char kChannel[] = R"(
name: notification-file
dataDirectory: data
processingElements:
  - name: writer
    libraries: [runtime-sample]
    operators:
      - name: beacon
        kind: Beacon
        constants:
          type: "tuple<int64 value,rstring label>"
          period: "0.002"
          attr.value: IterationCount()
          attr.label: '"bus, 12 \"express\""'
      - {name: notify, kind: FileSink, constants: {file: notify.csv, flush: "1"}}
  - name: reader
    libraries: [runtime-sample]
    operators:
      - name: follow
        kind: FileSource
        constants: {file: notify.csv, type: "tuple<int64 value,rstring label>", hotFile: "true"}
      - {name: copy, kind: FileSink, constants: {file: copy.csv, flush: "1"}}
streams:
  - {from: beacon, to: notify}
  - {from: follow, to: copy}
)";

// Splits at newlines. A trailing newline adds no empty last entry, and empty text gives no lines
// at all.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST(NotificationFileTest, RecordsCrossTwoProcessingElementsThroughAFileOnceAndInOrder) {
  ScratchDir dir("lumo-notification-file");
  LumoProcess lumo(dir.write("app.yaml", kChannel), dir.path() / "stderr.txt");
  const auto copy = dir.path() / "data" / "copy.csv";
  // Polls every 25 ms, at most 400 times, until copy.csv holds 300 lines. A timeout is not
  // reported here: it shows up later as the size assertion failing.
  for (int i = 0; i < 400 && lines(readFile(copy)).size() < 300; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Lumo is stopped before the files are read, so neither file is still growing while they are
  // compared.
  ASSERT_EQ(lumo.terminate(), 0) << readFile(dir.path() / "stderr.txt");

  const std::vector<std::string> written = lines(readFile(dir.path() / "data" / "notify.csv"));
  const std::vector<std::string> copied = lines(readFile(copy));
  ASSERT_GE(copied.size(), 300u) << readFile(dir.path() / "stderr.txt");
  // The reader is a source: the shutdown may stop it before the writer's last lines.
  ASSERT_LE(copied.size(), written.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    // The value is IterationCount(), so line i begins with i, for example 0,"bus, 12 \"express\"".
    // Matching each line to notify.csv as well shows that no record was lost, repeated or
    // reordered.
    ASSERT_EQ(copied[i], std::to_string(i) + ",\"bus, 12 \\\"express\\\"\"") << "line " << i;
    ASSERT_EQ(copied[i], written[i]) << "line " << i;
  }
  const std::string log = readFile(dir.path() / "stderr.txt");
  EXPECT_EQ(log.find("QDVMR5155E"), std::string::npos) << log;
  // nFilesOpened=1 shows the hot source opened notify.csv once and read from it throughout.
  EXPECT_NE(log.find("operator follow metrics: nFilesOpened=1, nInvalidTuples=0"),
            std::string::npos)
      << log;
}

}  // namespace
