/*
 * Tests FileSource turning CSV lines into records. A hot file is followed as it grows, is
 * replaced, shrinks, or is still missing; a plain file is read once to its end. It also tests
 * FileSink and FileSource used together as a channel through one file. Records arrive on the
 * reader's own threads, so tests start them with startThreads and poll with `eventually` before
 * checking tuples, describe() text, metrics and log records. watchMasksOn reads /proc/self/fdinfo
 * to see which inotify events the reader's folder watch asks for.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/runtime/testing/OperatorHarness.h"
#include "platform/runtime/tests/FileTestSupport.h"
#include "platform/runtime/tests/NotificationRecords.h"
#include "platform/runtime/toolkit/FileSink.h"
#include "platform/runtime/toolkit/FileSource.h"

namespace {

using FLQ::testing::OperatorHarness;
using flqtest::ScratchFolder;
using flqtest::ShapeUpdateId;
using namespace std::chrono_literals;

// The record type string comes from T's descriptor, so the reader parses lines as T. Callers'
// constants are kept, apart from "file", "type" and "hotFile", which are overridden.
template <class T>
std::unique_ptr<OperatorHarness> reader(const std::string& path, bool hot = true,
                                        std::map<std::string, std::string> more = {}) {
  more["file"] = path;
  more["type"] = T::descriptor().getTypeString();
  more["hotFile"] = hot ? "true" : "false";
  return OperatorHarness::of<FLQ::FileSource>({.name = "reader", .constants = more});
}

// Leaves the log to the reader's harness.
std::unique_ptr<OperatorHarness> writer(const std::string& path) {
  // Flush "1" puts each pushed record in the file at once, so the reader can see it without a
  // shutdown.
  return OperatorHarness::of<FLQ::FileSink>(
      {.name = "writer", .constants = {{"file", path}, {"flush", "1"}}, .captureLog = false});
}

// O_APPEND puts the bytes at the current end even after another process has shortened the file.
// Empty bytes only create the file. An ASSERT failure here returns from append only; the test goes
// on with the failure recorded.
void append(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Waits up to 10 s until `ready` holds.
template <class F>
bool eventually(F ready) {
  // Polls every 5 ms. The extra check after the deadline still counts a condition that became true
  // during the last sleep.
  for (auto end = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < end;) {
    if (ready()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return ready();
}

std::vector<FLQ::int64> ids(const OperatorHarness& h) {
  std::vector<FLQ::int64> out;
  for (const auto& u : h.tuples<ShapeUpdateId>()) out.push_back(u.journeyShapeInJourneyPattern_ID);
  return out;
}

ShapeUpdateId update(FLQ::int64 n) {
  ShapeUpdateId u;
  u.journeyShapeInJourneyPattern_ID = n;
  u.lastUpateID = n * 10;
  return u;
}

TEST(HotFileSourceTest, LineWrittenInTwoPartsIsOneRecordOnceComplete) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  // The file exists before the reader starts, so the reader opens it at once instead of waiting
  // for it.
  append(path, "");
  auto h = reader<flqtest::PTTShapeAssignment>(path);
  h->startThreads();
  // No newline has been written yet, so for 150 ms no record may come out of the half line.
  append(path, "17,'J1',");
  std::this_thread::sleep_for(150ms);
  EXPECT_TRUE(h->events(0).empty());
  append(path, "'D1','P1',3\n");
  ASSERT_TRUE(eventually([&] { return h->tuples<flqtest::PTTShapeAssignment>().size() == 1; }));
  auto r = h->tuples<flqtest::PTTShapeAssignment>()[0];
  EXPECT_EQ(r.journeyShapeRef, 17);
  EXPECT_EQ(r.journeyPatternRef, FLQ::ustring("P1"));
  EXPECT_EQ(r.journeyShapeInJourneyPattern_ID, 3);
}

// A database written beside a notification file must not wake its reader at every write.
TEST(HotFileSourceTest, WritesToAnotherFileOfTheFolderDoNotWakeTheReader) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  append(path, "");
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  std::this_thread::sleep_for(50ms);
  // Some 200 writes to a sibling file; at most two wake-ups shows they did not each wake the
  // reader.
  for (int i = 0; i < 200; ++i) {
    append(dir.file("lumo.sqlite-wal"), "page");
    std::this_thread::sleep_for(1ms);
  }
  append(path, "7,70\n");
  ASSERT_TRUE(eventually([&] { return ids(*h) == std::vector<FLQ::int64>{7}; }));
  EXPECT_LE(h->metric("nWakeUps"), 2);
}

// The inotify watches of this process on `inode` (from /proc/self/fdinfo), their event masks.
std::vector<unsigned> watchMasksOn(ino_t inode) {
  std::vector<unsigned> masks;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fdinfo")) {
    std::ifstream info(fd.path());
    std::string line;
    while (std::getline(info, line)) {
      unsigned long long ino = 0;
      unsigned mask = 0;
      const std::size_t at = line.find(" ino:");
      // Only fdinfo lines that start with "inotify " and carry an ino field are watches. ino and
      // mask are read as hexadecimal, and sdev is skipped.
      if (line.rfind("inotify ", 0) != 0 || at == std::string::npos) continue;
      if (std::sscanf(line.c_str() + at, " ino:%llx sdev:%*x mask:%x", &ino, &mask) == 2 &&
          ino == inode) {
        masks.push_back(mask);
      }
    }
  }
  return masks;
}

// Besides waking the reader, an event queued per write of the neighbour costs its writer: a
// database beside the notification files writes thousands of pages a second.
TEST(HotFileSourceTest, WritesToAnotherFileOfTheFolderQueueNoEvent) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  append(path, "");
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  struct stat folder {};
  ASSERT_EQ(::stat(dir.path().c_str(), &folder), 0);
  // The reader's thread sets up the watch after startThreads returns, so wait until one exists on
  // the folder's inode.
  ASSERT_TRUE(eventually([&] { return !watchMasksOn(folder.st_ino).empty(); }));
  // No watch on the folder asks for IN_MODIFY, so writes to other files in it queue no event.
  for (unsigned mask : watchMasksOn(folder.st_ino)) EXPECT_EQ(mask & IN_MODIFY, 0u) << mask;
  // The file's own writes still wake it, rather than its poll.
  std::vector<FLQ::int64> expected;
  // Each line must arrive before the next is written, so each append is seen on its own.
  for (int i = 1; i <= 5; ++i) {
    append(path, std::to_string(i) + ",70\n");
    expected.push_back(i);
    ASSERT_TRUE(eventually([&] { return ids(*h) == expected; }));
  }
  EXPECT_GE(h->metric("nWakeUps"), 1);
}

TEST(HotFileSourceTest, ListContinuedOnTheNextLine) {
  ScratchFolder dir;
  std::string path = dir.file("times.csv");
  append(path, "");
  auto h = reader<flqtest::JourneyTimes>(path);
  h->startThreads();
  // The newline comes inside an open list, so it does not end the record. The two parts make one
  // record with the list {0, 35, 80}.
  append(path, "41,'P1',[0,\n");
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(h->events(0).empty());
  append(path, "35,80]\n");
  ASSERT_TRUE(eventually([&] { return h->tuples<flqtest::JourneyTimes>().size() == 1; }));
  EXPECT_EQ(h->tuples<flqtest::JourneyTimes>()[0].time, (FLQ::list<FLQ::int32>{0, 35, 80}));
}

TEST(HotFileSourceTest, RestartedWriterReplacesTheFileAndEveryRecordArrivesOnce) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  auto first = writer(path);
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  // Wait until the reader has opened the first writer's file; otherwise it might only ever see the
  // second file.
  ASSERT_TRUE(eventually([&] { return h->metric("nFilesOpened") == 1; }));
  first->push(update(1));
  first->push(update(2));
  // Destroying the first writer and building a second one at the same path gives a new file there,
  // as the sink test on fresh files shows. The reader must move to it.
  first.reset();
  auto second = writer(path);
  second->push(update(3));
  second->push(update(4));
  ASSERT_TRUE(eventually([&] { return ids(*h).size() >= 4; }));
  // The pause gives any duplicate time to arrive before the exact comparison below.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ids(*h), (std::vector<FLQ::int64>{1, 2, 3, 4}));
  EXPECT_TRUE(h->logged("was replaced"));
  EXPECT_EQ(h->metric("nInvalidTuples"), 0);
}

TEST(HotFileSourceTest, FileTruncatedInPlaceIsReadAgainFromTheStart) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  append(path, "1,10\n2,20\n3,30\n");
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  ASSERT_TRUE(eventually([&] { return ids(*h).size() == 3; }));
  // Truncating keeps the same file. The reader notices the size falling below what it has read,
  // logs it, and reads again from offset 0, where only "4,40" is now.
  ASSERT_EQ(::truncate(path.c_str(), 0), 0);
  append(path, "4,40\n");
  ASSERT_TRUE(eventually([&] { return ids(*h).size() >= 4; }));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(ids(*h), (std::vector<FLQ::int64>{1, 2, 3, 4}));
  EXPECT_TRUE(h->logged("shrank"));
}

// Unlike a missing plain file, which fails the reader, a missing hot file is logged and waited
// for; the reader opens it once it appears, without failing.
TEST(HotFileSourceTest, FileCreatedAfterTheReaderStartedIsWaitedFor) {
  ScratchFolder dir;
  std::string path = dir.file("late.csv");
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  ASSERT_TRUE(eventually([&] { return h->logged("does not exist yet"); }));
  EXPECT_EQ(h->metric("nFilesOpened"), 0);
  append(path, "7,70\n");
  ASSERT_TRUE(eventually([&] { return ids(*h).size() == 1; }));
  EXPECT_EQ(h->metric("nFilesOpened"), 1);
  EXPECT_TRUE(h->logged("exists now"));
  EXPECT_FALSE(h->failed());
}

// Log records that name `path` and say it is `kind`.
std::size_t refusals(const OperatorHarness& h, const std::string& path, const std::string& kind) {
  std::size_t n = 0;
  for (const auto& r : h.logRecords()) {
    // Matches the whole sentence, so a message that names the path in some other way is not
    // counted.
    if (r.text.find(path + " is " + kind + ", not a regular file") != std::string::npos) ++n;
  }
  return n;
}

// A FIFO at the path of a hot file would hold the reader in open() until some process writes to it;
// a folder or a device is no notification file. The reader waits for a regular file, saying once
// what is there.
TEST(HotFileSourceTest, ANonRegularFileAtStartIsWaitedForUntilARegularOneIsThere) {
  for (const std::string& kind : flqtest::nonRegularKinds()) {
    SCOPED_TRACE(kind);
    ScratchFolder dir;
    std::string path = dir.file("notify.csv");
    flqtest::putNonRegular(path, kind);
    auto h = reader<ShapeUpdateId>(path);
    h->startThreads();
    // The refusal is logged once. The 200 ms pause lets further polls run, which must neither open
    // anything nor log again.
    ASSERT_TRUE(eventually([&] { return refusals(*h, path, kind) == 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(h->metric("nFilesOpened"), 0);
    // Writing beside the path and renaming puts a whole regular file there at once.
    append(path + ".new", "7,70\n");
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    ASSERT_TRUE(eventually([&] { return ids(*h).size() == 1; }));
    h->stopThreads();
    // describe() lists the record, then the single window marker ("W") that stopThreads produces.
    EXPECT_EQ(h->describe(), "{journeyShapeInJourneyPattern_ID=7,lastUpateID=70} W");
    EXPECT_EQ(refusals(*h, path, kind), 1u);
    EXPECT_FALSE(h->failed());
  }
}

TEST(HotFileSourceTest, ShutdownWhileWaitingEndsWithOneWindowMarker) {
  struct Case {
    const char* name;
    bool file_exists;
    std::string bytes;  // in the file at the shutdown
    std::string records;
  };
  const std::string first = "{journeyShapeInJourneyPattern_ID=1,lastUpateID=10} ";
  // At shutdown a half line still counts when all of its fields have begun: "2,2" is submitted as
  // read, with lastUpateID 2, while "2" lacks a field and is left out without being counted
  // invalid. Every case ends with exactly one window marker, even when the file never appeared.
  const Case cases[] = {
      {"at the end of the file", true, "1,10\n", first},
      {"in a line that cannot end yet", true, "1,10\n2", first},
      {"in the last field of a line: submitted as read", true, "1,10\n2,2",
       first + "{journeyShapeInJourneyPattern_ID=2,lastUpateID=2} "},
      {"for the file to appear", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::string path = dir.file("notify.csv");
    if (c.file_exists) append(path, c.bytes);
    auto h = reader<ShapeUpdateId>(path);
    h->startThreads();
    std::this_thread::sleep_for(100ms);
    h->stopThreads();
    EXPECT_EQ(h->describe(), c.records + "W");
    EXPECT_EQ(h->metric("nInvalidTuples"), 0);
    EXPECT_FALSE(h->failed());
  }
}

TEST(HotFileSourceTest, MalformedLineIsReportedDroppedAndReadingGoesOn) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  // The "#" line is not a record and is not numbered, so the bad line "2,x," is reported as tuple
  // 2. It is counted, dropped, and reading goes on past it, including to the line appended later.
  append(path, "# two records around a bad one\n1,10\n2,x,\n3,30\n");
  auto h = reader<ShapeUpdateId>(path);
  h->startThreads();
  ASSERT_TRUE(eventually([&] { return ids(*h).size() == 2; }));
  append(path, "4,40\n");
  ASSERT_TRUE(eventually([&] { return ids(*h).size() == 3; }));
  EXPECT_EQ(ids(*h), (std::vector<FLQ::int64>{1, 3, 4}));
  EXPECT_EQ(h->metric("nInvalidTuples"), 1);
  EXPECT_TRUE(h->logged("QDVMR5028E"));
  EXPECT_TRUE(h->logged("QDVMR5155E An error occurred during the processing of tuple 2 in the " +
                        path + " file."));
  EXPECT_TRUE(h->logged("The line is dropped: 2,x,"));
  EXPECT_FALSE(h->failed());
}

TEST(HotFileSourceTest, LineLeftUnfinishedByAReplacedOrShrunkFileIsDroppedAndLogged) {
  struct Case {
    const char* name;
    std::string old_bytes;
    std::function<void(const std::string& path, OperatorHarness& h)> change;
    std::vector<FLQ::int64> ids;
    std::string dropped;
  };
  // Unlike at shutdown, an unfinished last line is not submitted when its file is replaced or
  // shrinks. "2,2" and "2" are each dropped, logged with their text, and counted as one invalid
  // tuple.
  const Case cases[] = {
      {"replaced",
       "1,10\n2,2",
       [](const std::string& path, OperatorHarness&) {
         append(path + ".new", "3,30\n4,40\n");
         ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       {1, 3, 4},
       "2,2"},
      {"shrunk",
       "1,10\n2",
       [](const std::string& path, OperatorHarness& h) {
         ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         // Wait until the shrink is noticed, so that the new line is read from the start of the
         // emptied file.
         ASSERT_TRUE(eventually([&] { return h.logged("shrank"); }));
         append(path, "3,30\n");
       },
       {1, 3},
       "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::string path = dir.file("notify.csv");
    append(path, c.old_bytes);
    auto h = reader<ShapeUpdateId>(path);
    h->startThreads();
    ASSERT_TRUE(eventually([&] { return ids(*h).size() == 1; }));
    c.change(path, *h);
    ASSERT_TRUE(eventually([&] { return ids(*h).size() >= c.ids.size(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ids(*h), c.ids);
    EXPECT_EQ(h->metric("nInvalidTuples"), 1);
    EXPECT_TRUE(h->logged("the input started anew before the line ended. The line is dropped: " +
                          c.dropped));
    EXPECT_FALSE(h->failed());
  }
}

TEST(HotFileSourceTest, LineOverTheLimitIsSkippedLoggedOnceInPartAndCounted) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> constants;
    std::size_t length;
    std::string limit_text;
  };
  // The default limit is 1048576 bytes, so a 10 MiB line is over it. With maxLineBytes 16, a line
  // of 17 bytes is over by one. In both cases the records before and after the long line still
  // come out.
  const Case cases[] = {
      {"ten megabytes, default limit", {}, 10 << 20, "longer than 1048576 bytes"},
      {"limit set", {{"maxLineBytes", "16"}}, 17, "longer than 16 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::string path = dir.file("daily.csv");
    std::string line(c.length, 'D');
    append(path, "'D1'\n" + line + "\n'D2'\n");
    auto h = reader<flqtest::DateTrigger>(path, true, c.constants);
    h->startThreads();
    ASSERT_TRUE(eventually([&] { return h->tuples<flqtest::DateTrigger>().size() == 2; }));
    h->stopThreads();
    EXPECT_EQ(h->describe(), "{date=\"D1\"} {date=\"D2\"} W");
    EXPECT_EQ(h->metric("nInvalidTuples"), 1);
    std::size_t mentions = 0;
    std::size_t logged_bytes = 0;
    for (const auto& r : h->logRecords()) {
      logged_bytes += r.text.size();
      // The log record is recognised by the line's first 16 bytes. Total log text under 4096 bytes
      // shows that the long line is never copied whole.
      if (r.text.find(line.substr(0, 16)) == std::string::npos) continue;
      ++mentions;
      EXPECT_NE(r.text.find("QDVMR5155E"), std::string::npos) << r.text;
      EXPECT_NE(r.text.find("tuple 2 in the " + path), std::string::npos) << r.text;
      EXPECT_NE(r.text.find(c.limit_text), std::string::npos) << r.text;
    }
    EXPECT_EQ(mentions, 1u);
    EXPECT_LT(logged_bytes, 4096u);
  }
  // A limit of 0 is refused when the operator is built.
  EXPECT_THROW(reader<flqtest::DateTrigger>("x.csv", true, {{"maxLineBytes", "0"}}),
               FLQ::FLQRuntimeOperatorException);
}

TEST(FileSourceTest, PlainFileIsReadOnceToItsEnd) {
  ScratchFolder dir;
  std::string path = dir.file("notify.csv");
  // The blank line yields nothing, and the last line needs no newline in a plain file, so exactly
  // two records come out before the final "W".
  append(path, "1,10\n\n2,20");
  auto h = reader<ShapeUpdateId>(path, false);
  h->runThreads();
  EXPECT_EQ(h->describe(),
            "{journeyShapeInJourneyPattern_ID=1,lastUpateID=10} "
            "{journeyShapeInJourneyPattern_ID=2,lastUpateID=20} W");
  EXPECT_EQ(h->metric("nFilesOpened"), 1);
}

TEST(FileSourceTest, FileThatDoesNotOpenFailsTheReader) {
  ScratchFolder dir;
  struct Case {
    const char* name;
    std::string path;
    bool hot;
  };
  std::ofstream(dir.file("plain")) << "x";
  // A hot file whose folder is a regular file fails like a missing plain file, instead of being
  // waited for. Neither case yields any event, not even a marker.
  const Case cases[] = {
      {"missing plain file", dir.file("missing.csv"), false},
      {"hot file under a file", dir.file("plain/notify.csv"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = reader<ShapeUpdateId>(c.path, c.hot);
    h->runThreads();
    EXPECT_TRUE(h->failed());
    EXPECT_TRUE(h->logged("QDVMR5026E The " + c.path + " input file did not open."));
    EXPECT_TRUE(h->events(0).empty());
    EXPECT_EQ(h->metric("nFilesOpened"), 0);
  }
}

TEST(FileSourceTest, TypeThatLinesDoNotCarryFailsConstruction) {
  // This record type is refused when the operator is built, with FLQRuntimeOperatorException.
  EXPECT_THROW(OperatorHarness::of<FLQ::FileSource>(
                   {.constants = {{"file", "x.csv"},
                                  {"type", "tuple<float64 latitude,float64 longitude>"}}}),
               FLQ::FLQRuntimeOperatorException);
}

TEST(FileChannelTest, RecordsWrittenBySinkLeaveTheHotSourceInOrder) {
  ScratchFolder dir;
  std::string path = dir.file("channel.csv");
  auto w = writer(path);
  auto r = reader<flqtest::PTTShapeAssignment>(path);
  r->startThreads();
  std::vector<flqtest::PTTShapeAssignment> sent;
  for (int i = 0; i < 200; ++i) {
    flqtest::PTTShapeAssignment a;
    a.journeyShapeRef = i;
    // Commas, double quotes, a newline and a non-ASCII letter in strings must survive the sink's
    // quoting and the source's parsing, so each record read equals the one sent.
    a.datedVehicleJourneyRef = "DVJ, \"" + std::to_string(i) + "\"";
    a.date = "2024-05-01";
    a.journeyPatternRef = "Zürich\n" + std::to_string(i % 7);
    a.journeyShapeInJourneyPattern_ID = -i;
    sent.push_back(a);
    w->push(a);
  }
  ASSERT_TRUE(
      eventually([&] { return r->tuples<flqtest::PTTShapeAssignment>().size() == sent.size(); }));
  EXPECT_EQ(r->tuples<flqtest::PTTShapeAssignment>(), sent);
  r->stopThreads();
  // Stopping the reader adds exactly one punctuation after the 200 records.
  EXPECT_EQ(r->punctuations().size(), 1u);
}

// A line written by the sink after another process touched its file reaches the reader following
// the file, and stands at the end of the file that the path names.
TEST(FileChannelTest, LinesWrittenAfterAnotherProcessTouchedTheFileAreRead) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, OperatorHarness& r)> touch;
    std::vector<FLQ::int64> ids;
    bool path_changed;  // the writer follows the path to another file and says so
  };
  const Case cases[] = {
      {"appended to",
       [](const std::string& path, OperatorHarness& r) {
         append(path, "7,70\n");
         ASSERT_TRUE(eventually([&] { return ids(r).size() == 3; }));
       },
       {1, 2, 7, 3, 4},
       false},
      {"replaced by mv",
       [](const std::string& path, OperatorHarness& r) {
         append(path + ".other", "9,90\n");
         ASSERT_EQ(::rename((path + ".other").c_str(), path.c_str()), 0);
         ASSERT_TRUE(eventually([&] { return ids(r).size() == 3; }));
       },
       {1, 2, 9, 3, 4},
       true},
      {"truncated",
       [](const std::string& path, OperatorHarness& r) {
         ASSERT_EQ(::truncate(path.c_str(), 0), 0);
         ASSERT_TRUE(eventually([&] { return r.logged("shrank"); }));
       },
       {1, 2, 3, 4},
       false},
      {"deleted",
       [](const std::string& path, OperatorHarness&) { ASSERT_EQ(::unlink(path.c_str()), 0); },
       {1, 2, 3, 4},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder dir;
    std::string path = dir.file("daily.csv");
    auto w = writer(path);
    auto r = reader<ShapeUpdateId>(path);
    r->startThreads();
    w->push(update(1));
    w->push(update(2));
    ASSERT_TRUE(eventually([&] { return ids(*r).size() == 2; }));
    c.touch(path, *r);
    w->push(update(3));
    w->push(update(4));
    EXPECT_TRUE(eventually([&] { return ids(*r).size() >= c.ids.size(); }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ids(*r), c.ids);
    std::string text = flqtest::readWhole(path);
    EXPECT_TRUE(text.ends_with("3,30\n4,40\n")) << text;
    // A write at the writer's old offset, past the end of a truncated file, would leave a gap of
    // zero bytes; none may appear.
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(r->metric("nInvalidTuples"), 0);
    // The writer's harness does not capture its log, so the writer's message about the path
    // changing shows up in r's log, and only in the mv and delete cases.
    EXPECT_EQ(r->logged("was replaced or removed by another process"), c.path_changed);
  }
}

// A FIFO, a folder or a device put over the channel's file stops neither end: the writer goes on
// appending to the file it has and the reader reading it, each saying once what is at the path,
// until a regular file is there again, which both then take.
TEST(FileChannelTest, ANonRegularFileOverTheChannelLeavesBothEndsOnTheFileTheyHave) {
  for (const std::string& kind : flqtest::nonRegularKinds()) {
    SCOPED_TRACE(kind);
    ScratchFolder dir;
    std::string path = dir.file("daily.csv");
    auto w = writer(path);
    auto r = reader<ShapeUpdateId>(path);
    r->startThreads();
    w->push(update(1));
    ASSERT_TRUE(eventually([&] { return ids(*r).size() == 1; }));
    flqtest::putNonRegular(path, kind);
    w->push(update(2));
    w->push(update(3));
    ASSERT_TRUE(eventually([&] { return ids(*r).size() >= 3; }));
    // Two refusals, one from each end, each naming what is now at the path.
    EXPECT_TRUE(eventually([&] { return refusals(*r, path, kind) == 2; }));
    // The reader looks at the path again at every poll (100 ms), the writer at every write-out.
    std::this_thread::sleep_for(300ms);
    w->push(update(4));
    ASSERT_TRUE(eventually([&] { return ids(*r).size() >= 4; }));
    // An empty regular file renamed over the path is taken by both ends: the writer writes record
    // 5 into it and the reader follows. So the file finally holds only "5,50\n".
    append(path + ".new", "");
    ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
    w->push(update(5));
    ASSERT_TRUE(eventually([&] { return ids(*r).size() >= 5; }));
    std::this_thread::sleep_for(100ms);
    r->stopThreads();
    EXPECT_EQ(ids(*r), (std::vector<FLQ::int64>{1, 2, 3, 4, 5}));
    EXPECT_EQ(flqtest::readWhole(path), "5,50\n");
    // Still two: the polls and write-outs during the pause did not repeat the refusal.
    EXPECT_EQ(refusals(*r, path, kind), 2u);
    EXPECT_EQ(r->metric("nInvalidTuples"), 0);
    EXPECT_FALSE(r->failed());
  }
}

}  // namespace
