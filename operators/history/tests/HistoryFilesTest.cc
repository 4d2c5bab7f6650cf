// The four history readers (FileSource instances on the notice files and the two result files) on
// the lines they meet, and the writers' lines read back. Each line is read from a file of its own
// to its end; a malformed line is reported with its message and the type string, and yields no
// record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/toolkit/FileSink.h"
#include "platform/runtime/toolkit/FileSource.h"
#include "records/HistoryNoticeRecords.h"

namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;
using FLQ::testing::OperatorHarness;

class HistoryFilesTest : public ::testing::Test {
 protected:
  HistoryFilesTest() {
    char tmpl[] = "/tmp/lumo-history-files-XXXXXX";
    // mkdtemp fills in the XXXXXX of the template in place and creates the directory.
    dir_ = ::mkdtemp(tmpl);
  }
  ~HistoryFilesTest() override { std::filesystem::remove_all(dir_); }

  // Reads `bytes` as a file of records of `type` to its end.
  std::unique_ptr<OperatorHarness> read(const std::string& type, const std::string& bytes) {
    const std::string path = dir_ + "/in.csv";
    // Each read truncates the same path, so a case never sees the lines of the case before.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // The source has no input ports, and with hotFile false it reads to the end of the file.
    auto h = OperatorHarness::of<FLQ::FileSource>(
        {.name = "reader",
         .constants = {{"file", path}, {"type", type}, {"format", "csv"}, {"hotFile", "false"}},
         .inputs = 0});
    // Runs the source's thread before its events are inspected.
    h->runThreads();
    return h;
  }

  struct Case {
    std::string line;
    std::string expected;  // the records' text forms; or the message id when malformed
  };
  void check(const std::string& type, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.line);
      auto h = read(type, c.line + "\n");
      // A prefix test: an expected value starting with QDVMR is a message id, not a record.
      if (c.expected.rfind("QDVMR", 0) == 0) {
        // A malformed line yields no record, only the window and final markers.
        EXPECT_EQ(h->describe(), "W F");
        EXPECT_TRUE(h->logged(c.expected)) << c.expected;
        // Only the QDVMR5028E message is required to carry the type string.
        if (c.expected == "QDVMR5028E") {
          EXPECT_TRUE(h->logged(type));
        }
        EXPECT_EQ(h->metric("nInvalidTuples"), 1);
      } else {
        EXPECT_EQ(h->describe(), c.expected + " W F");
      }
    }
  }

  std::string dir_;
};

const std::string kUpdateId = lumo::ShapeUpdateId::kTypeString;
const std::string kTimes = lumo::JourneyTimes::kTypeString;
const std::string kQuery = lumo::HistoryQueryNotification::kTypeString;
const std::string kSubmit = lumo::HistorySubmitNotification::kTypeString;

std::string updateId(long long id, long long last) {
  return "{journeyShapeInJourneyPattern_ID=" + std::to_string(id) +
         ",lastUpateID=" + std::to_string(last) + "}";
}
std::string times(const std::string& ref, const std::string& list) {
  return "{journeyShapeInJourneyPattern_ID=12,journeyPatternRef=\"" + ref + "\",time=" + list + "}";
}

TEST_F(HistoryFilesTest, UpdateIdResultLines) {
  // An empty field reads as 0, an extra field gives QDVMR5029E, and a field that is no number
  // gives QDVMR5028E.
  check(kUpdateId, {{"7,42", updateId(7, 42)},
                    {"7,", updateId(7, 0)},
                    {",42", updateId(0, 42)},
                    {"7,42,1", "QDVMR5029E"},
                    {"7,x", "QDVMR5028E"}});
}

TEST_F(HistoryFilesTest, JourneyResultLines) {
  // The list may be an empty field or [ ], and may have spaces around items, a + sign, leading
  // zeros or a newline inside the brackets. An unquoted string loses its leading space but keeps
  // its trailing one. An empty item, a trailing comma, a missing separator, a bare number or a
  // value above the int32 range gives QDVMR5028E.
  check(kTimes, {{"12,JP1,[]", times("JP1", "[]")},
                 {"12,JP1,[ ]", times("JP1", "[]")},
                 {"12,JP1,", times("JP1", "[]")},
                 {"12,JP1,[5, -3 ,+8]", times("JP1", "[5,-3,8]")},
                 {"12,JP1,[007]", times("JP1", "[7]")},
                 {"12, JP1 ,[1]", times("JP1 ", "[1]")},
                 {"12,JP1,[1,\n2]", times("JP1", "[1,2]")},
                 {"12,JP1,[1,,2]", "QDVMR5028E"},
                 {"12,JP1,[1,2,]", "QDVMR5028E"},
                 {"12,JP1,[1 2]", "QDVMR5028E"},
                 {"12,JP1,1", "QDVMR5028E"},
                 {"12,JP1,[2147483648]", "QDVMR5028E"},
                 {"12,JP1,[1] ", "QDVMR5029E"}});
}

TEST_F(HistoryFilesTest, NoticeLines) {
  const std::string q17 = "{journeyShapeInJourneyPattern_ID=17,sampleInterval=60,notifyID=-1}";
  // Spaces around fields and a trailing CR are accepted and empty fields read as 0, while a
  // trailing space or a sampleInterval one past the int32 maximum gives QDVMR5029E.
  check(kQuery, {{"17,60,-1", q17},
                 {"17 , 60 , -1", q17},
                 {"17,60,-1\r", q17},
                 {"17,,", "{journeyShapeInJourneyPattern_ID=17,sampleInterval=0,notifyID=0}"},
                 {"17,60,-1 ", "QDVMR5029E"},
                 {"17,2147483648,-1", "QDVMR5029E"}});
  const std::string s42 =
      "{journeyShapeInJourneyPattern_ID=42,journeyPatternRef=\"R1:A\",notifyTime=(5,250,0)}";
  check(kSubmit,
        {{"42,\"R1:A\",(5,250,0)", s42},
         {"42,'R1:A',(5,250,0)", s42},
         {"42, R1:A ,(5,250,0)",
          "{journeyShapeInJourneyPattern_ID=42,journeyPatternRef=\"R1:A \",notifyTime=(5,250,0)}"},
         {"42,,(5,250,0)",
          "{journeyShapeInJourneyPattern_ID=42,journeyPatternRef=\"\",notifyTime=(5,250,0)}"},
         {"42,\"R1:A\",",
          "{journeyShapeInJourneyPattern_ID=42,journeyPatternRef=\"R1:A\",notifyTime=(0,0,0)}"},
         {"42,\"R1:A\",5", "QDVMR5028E"}});
}

TEST_F(HistoryFilesTest, SkippedLinesDoNotCountAsRecords) {
  // The empty line, the whitespace-only line and both comment lines are skipped. Record 17 ends in
  // CR LF and is read, 18 is read, and the trailing space on 19 makes it malformed.
  auto h = read(kQuery, "\n  \n# comment\n17,60,-1\r\n\t# another\n18,60,-1\n19,60,-1 \n");
  EXPECT_EQ(h->tuples<lumo::HistoryQueryNotification>().size(), 2u);
  // Record 19 is reported as tuple number 3, counting records rather than file lines; any of three
  // phrasings passes.
  EXPECT_TRUE(h->logged("tuple number: 3") || h->logged("tuple number 3") ||
              h->logged("read of tuple number 3"));
}

TEST_F(HistoryFilesTest, WhatTheWritersWriteReadsBackEqual) {
  lumo::JourneyTimes j;
  j.journeyShapeInJourneyPattern_ID = -5;
  // Quotes, a comma, spaces and a non-ASCII letter exercise the writer's quoting.
  j.journeyPatternRef = "R1:A \"express\", ü";
  j.time = {0, 35, 80, -1};
  // The same journey with no times checks the empty-list form.
  lumo::JourneyTimes empty = j;
  empty.time.clear();
  lumo::ShapeUpdateId u;
  u.journeyShapeInJourneyPattern_ID = 12;
  u.lastUpateID = 345;
  lumo::HistorySubmitNotification s;
  s.journeyShapeInJourneyPattern_ID = 42;
  // An apostrophe, a comma and a backslash exercise the escaping.
  s.journeyPatternRef = "P'1,\\x";
  s.notifyTime = FLQ::timestamp(1765670400, 999999999, 0);
  lumo::HistoryQueryNotification q;
  q.journeyShapeInJourneyPattern_ID = 17;
  q.sampleInterval = 4;
  q.notifyID = -1;
  const std::vector<const FLQ::Tuple*> records = {&j, &empty, &u, &s, &q};
  for (const FLQ::Tuple* r : records) {
    SCOPED_TRACE(r->getTypeString());
    const std::string path = dir_ + "/written.csv";
    {
      auto w = OperatorHarness::of<FLQ::FileSink>(
          {.name = "writer", .constants = {{"file", path}, {"flushOnPunctuation", "true"}}});
      w->push(*r);
      w->push(FLQ::Punctuation::WindowMarker);
      w->op().prepareToShutdown();
    }
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto h = read(r->getTypeString(), bytes);
    // Expects the one record, then the window marker, then the final marker.
    ASSERT_EQ(h->events(0).size(), 3u) << bytes;
    EXPECT_TRUE(h->events(0)[0].tuple->equals(*r)) << bytes;
  }
}

}  // namespace
