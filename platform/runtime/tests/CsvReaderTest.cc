/*
 * Checks the CSV form of tuples in both directions: toCsvLine writes a record, and fromCsvLine or
 * CsvReader reads one back, with each input line ending as a record or as a message carrying its
 * tuple number. Helpers turn a reader's run into a list of strings, so each case compares one
 * vector. Records appear as their written lines, and rejections appear as their message or as
 * their status with the quoted text. Most cases run with large and tiny read chunks to show that
 * where a read splits the bytes never changes the outcome. ScriptedSource also marks chunks as
 * starting anew, the way a followed file that was replaced would.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "platform/runtime/CsvLine.h"
#include "platform/runtime/CsvReader.h"
#include "platform/runtime/RuntimeMessages.h"
#include "platform/runtime/tests/NotificationRecords.h"

namespace {

using namespace flqtest;
using FLQ::runtimeMessage;

// Every outcome of reading `bytes`: a record as its written line, a rejected line as its message.
std::vector<std::string> readAll(const FLQ::TupleDescriptor& type, const std::string& bytes,
                                 std::size_t chunk) {
  // One record is reused for every line, so its written form is taken right after kRecord, before
  // the next call can overwrite it.
  std::unique_ptr<FLQ::Tuple> record = type.create();
  FLQ::StringByteSource source(bytes, chunk);
  FLQ::CsvReader reader(source, *record);
  std::vector<std::string> out;
  while (true) {
    FLQ::CsvReader::Status status = reader.next();
    if (status == FLQ::CsvReader::Status::kEnd) return out;
    // Any status other than kRecord or kEnd is recorded through message(), so the expected lists
    // below hold message texts for rejected lines.
    out.push_back(status == FLQ::CsvReader::Status::kRecord ? FLQ::toCsvLine(*record)
                                                            : reader.message());
  }
}

// Expected texts are built through runtimeMessage itself. commaMissing and lineEndMissing share
// one message id and differ only in the first argument, the separator shown as expected; the
// second argument is the text found and the third the tuple number.
std::string commaMissing(const std::string& found, int tuple) {
  return runtimeMessage("QDVMR5029E", {",", found, std::to_string(tuple)});
}
std::string lineEndMissing(const std::string& found, int tuple) {
  return runtimeMessage("QDVMR5029E", {"\\n", found, std::to_string(tuple)});
}
std::string readFailed(const FLQ::TupleDescriptor& type, int tuple) {
  return runtimeMessage("QDVMR5028E", {type.getTypeString(), std::to_string(tuple)});
}

// Each record is built field by field. Writing it must give exactly the written form, and both its
// single-quoted example line and its double-quoted written line must read back to an equal record.
TEST(CsvLineTest, ChannelExampleLinesReadToTheirRecordAndWriteBackTheSame) {
  DateTrigger daily;
  daily.date = "D1";
  PTTShapeAssignment shape;
  shape.journeyShapeRef = 17;
  shape.datedVehicleJourneyRef = "J1";
  shape.date = "D1";
  shape.journeyPatternRef = "P1";
  shape.journeyShapeInJourneyPattern_ID = 3;
  HistoryQueryNotification query;
  query.journeyShapeInJourneyPattern_ID = 41;
  query.sampleInterval = 30;
  query.notifyID = -1;
  HistorySubmitNotification submit;
  submit.journeyShapeInJourneyPattern_ID = 41;
  submit.journeyPatternRef = "P1";
  submit.notifyTime = FLQ::timestamp(86400, 0, 0);
  ShapeUpdateId update;
  update.journeyShapeInJourneyPattern_ID = 41;
  update.lastUpateID = 118;
  JourneyTimes times;
  times.journeyShapeInJourneyPattern_ID = 41;
  times.journeyPatternRef = "P1";
  times.time = {0, 35, 80};
  // A copy with its list cleared checks that an empty list is written and read as [].
  JourneyTimes no_times = times;
  no_times.time.clear();
  // Only the integer fields are set to their type's limits; the first field stays at 0, which is
  // why these lines start with 0.
  HistoryQueryNotification highest;
  highest.sampleInterval = std::numeric_limits<FLQ::int32>::max();
  highest.notifyID = std::numeric_limits<FLQ::int64>::max();
  HistoryQueryNotification lowest;
  lowest.sampleInterval = std::numeric_limits<FLQ::int32>::min();
  lowest.notifyID = std::numeric_limits<FLQ::int64>::min();

  struct Case {
    const FLQ::Tuple& record;
    std::string example;  // as the channel table shows it, single quotation marks
    std::string written;
  };
  const Case cases[] = {
      {daily, "'D1'", "\"D1\""},
      {shape, "17,'J1','D1','P1',3", "17,\"J1\",\"D1\",\"P1\",3"},
      {query, "41,30,-1", "41,30,-1"},
      {submit, "41,'P1',(86400,0,0)", "41,\"P1\",(86400,0,0)"},
      {update, "41,118", "41,118"},
      {times, "41,'P1',[0,35,80]", "41,\"P1\",[0,35,80]"},
      {no_times, "41,'P1',[]", "41,\"P1\",[]"},
      {highest, "0,2147483647,9223372036854775807", "0,2147483647,9223372036854775807"},
      {lowest, "0,-2147483648,-9223372036854775808", "0,-2147483648,-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.example);
    EXPECT_EQ(FLQ::toCsvLine(c.record), c.written);
    // The example has no line end while the written form gets one, so fromCsvLine must accept
    // both.
    for (const std::string& line : {c.example, c.written + "\n"}) {
      std::unique_ptr<FLQ::Tuple> read = c.record.getDescriptor().create();
      FLQ::fromCsvLine(line, *read);
      EXPECT_TRUE(read->equals(c.record)) << read->toString();
    }
  }
}

// The values hold commas, both quote marks, backslashes, non-ASCII text, line ends, a tab, blanks
// and a leading #. The writer must escape or quote each so the reader returns the same string.
TEST(CsvLineTest, EveryStringReadsBackUnchanged) {
  const std::string values[] = {
      "a,b", "say \"hi\" 'there'", "back\\slash\\", "Zürich – ÄÖ", "two\nlines\r\n", "tab\there",
      "",    " blanks ",           "#not a comment"};
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    HistorySubmitNotification written;
    written.journeyPatternRef = value;
    std::string line = FLQ::toCsvLine(written);
    // The written line holds no raw newline, so the value cannot be split into two records.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    // A chunk of 1 hands the reader one byte per read, splitting every escape and multibyte
    // character across reads.
    for (std::size_t chunk : {std::size_t{65536}, std::size_t{1}}) {
      EXPECT_EQ(readAll(HistorySubmitNotification::descriptor(), line + "\n", chunk),
                std::vector<std::string>{line});
    }
  }
}

TEST(CsvReaderTest, LinesGiveTheirRecordsOrTheirMessages) {
  const auto& daily = DateTrigger::descriptor();
  const auto& shape = PTTShapeAssignment::descriptor();
  const auto& times = JourneyTimes::descriptor();
  const auto& update = ShapeUpdateId::descriptor();
  const auto& submit = HistorySubmitNotification::descriptor();
  const auto& query = HistoryQueryNotification::descriptor();
  const std::string kShape = "17,\"DVJ1\",\"2024-05-01\",\"JP1\",3";
  struct Case {
    const char* name;
    const FLQ::TupleDescriptor& type;
    std::string input;
    std::vector<std::string> outcomes;
  };
  // Tuple numbers count only lines that end as a record or a message: in the blank-and-comment
  // case, 'D2' is the second such line, so its error says tuple 2. Bare values lose leading blanks
  // but keep trailing ones, while a blank after a quoted value is reported as found where the line
  // end was expected.
  const Case cases[] = {
      {"double quotes", daily, "\"2024-05-01\"\n", {"\"2024-05-01\""}},
      {"single quotes", daily, "'2024-05-01'\n", {"\"2024-05-01\""}},
      {"bare", daily, "2024-05-01\n", {"\"2024-05-01\""}},
      {"bare keeps inner and trailing blanks", daily, "  2024-05-01  \n", {"\"2024-05-01  \""}},
      {"blank after the last field", daily, "\"2024-05-01\" \n", {lineEndMissing(" ", 1)}},
      {"field too many", daily, "\"2024-05-01\",x\n", {lineEndMissing(",", 1)}},
      {"CR LF", daily, "\"2024-05-01\"\r\n'D2'\r\n", {"\"2024-05-01\"", "\"D2\""}},
      {"blank and comment lines use no tuple number",
       daily,
       "\n  \t \n#comment\n   # indented\n'D1'\n'D2' \n",
       {"\"D1\"", lineEndMissing(" ", 2)}},
      {"a # inside a line is data", daily, "D#1\n", {"\"D#1\""}},
      {"unterminated literal fails the last field",
       daily,
       "'D1\n'D2'\n",
       {readFailed(daily, 1), "\"D2\""}},
      {"bytes that are no UTF-8", daily, "\xff\xfe\n", {readFailed(daily, 1)}},
      {"plain", shape, "17,DVJ1,2024-05-01,JP1,3\n", {kShape}},
      {"blanks and plus sign", shape, "17 , DVJ1,2024-05-01,JP1, +3\n", {kShape}},
      {"empty integers", shape, ",DVJ1,2024-05-01,JP1,\n", {"0,\"DVJ1\",\"2024-05-01\",\"JP1\",0"}},
      {"field too few", shape, "17,DVJ1,2024-05-01,JP1\n", {commaMissing("\\n", 1)}},
      {"field too many", shape, "17,DVJ1,2024-05-01,JP1,3,4\n", {lineEndMissing(",", 1)}},
      {"last integer fails", shape, "17,DVJ1,2024-05-01,JP1,x\n", {readFailed(shape, 1)}},
      {"hex stops at x", shape, "0x11,DVJ1,2024-05-01,JP1,3\n", {commaMissing("x", 1)}},
      {"no digit", shape, "x7,DVJ1,2024-05-01,JP1,3\n", {commaMissing("\\xff", 1)}},
      {"above int64",
       shape,
       "9223372036854775808,DVJ1,2024-05-01,JP1,3\n",
       {commaMissing("\\xff", 1)}},
      {"leading zeros",
       shape,
       "-9223372036854775808,a,b,c,007\n",
       {"-9223372036854775808,\"a\",\"b\",\"c\",7"}},
      {"bad line between good ones",
       shape,
       "17,DVJ1,2024-05-01,JP1,3\n17,DVJ1\n17,DVJ1,2024-05-01,JP1,3\n",
       {kShape, commaMissing("\\n", 2), kShape}},
      {"bare blank before comma belongs to the value",
       times,
       "12, JP1 ,[1]\n",
       {"12,\"JP1 \",[1]"}},
      {"list over line ends", times, "41,'P1',[0,\n 35 ,\t80\n]\n", {"41,\"P1\",[0,35,80]"}},
      {"empty list field", times, "41,'P1',\n", {"41,\"P1\",[]"}},
      {"empty list", times, "41,'P1',[ ]\n", {"41,\"P1\",[]"}},
      {"int32 limits",
       times,
       "41,'P1',[2147483647,-2147483648]\n",
       {"41,\"P1\",[2147483647,-2147483648]"}},
      {"above int32", times, "41,'P1',[2147483648]\n", {readFailed(times, 1)}},
      {"empty element", times, "41,'P1',[1,,2]\n", {readFailed(times, 1)}},
      {"trailing comma", times, "41,'P1',[1,2,]\n", {readFailed(times, 1)}},
      {"no comma", times, "41,'P1',[1 2]\n", {readFailed(times, 1)}},
      {"no opening bracket", times, "41,'P1',1]\n", {readFailed(times, 1)}},
      {"no closing bracket", times, "41,'P1',[1\n", {readFailed(times, 1)}},
      {"empty first field", update, ",42\n", {"0,42"}},
      {"no line end at the end", update, "41,118", {"41,118"}},
      {"int32 field above its range", query, "1,2147483648,3\n", {commaMissing("\\xff", 1)}},
      {"empty timestamp", submit, "41,'P1',", {"41,\"P1\",(0,0,0)"}},
      {"timestamp with blanks", submit, "41,'P1',( 86400 , 5 ,0 )\n", {"41,\"P1\",(86400,5,0)"}},
      {"short timestamp", submit, "41,'P1',(1,2)\n", {readFailed(submit, 1)}},
  };
  for (const Case& c : cases) {
    // Chunk sizes of 65536 and 1 must give identical outcomes.
    for (std::size_t chunk : {std::size_t{65536}, std::size_t{1}}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      EXPECT_EQ(readAll(c.type, c.input, chunk), c.outcomes);
    }
  }
}

// The source hands out three bytes at a time. The rejected line is quoted without its CR LF, and
// the line after it is still read, as tuple 2, into the same record.
TEST(CsvReaderTest, RejectedLineIsQuotedWhole) {
  PTTShapeAssignment record;
  FLQ::StringByteSource source("17,DVJ1,2024-05-01,JP1,3,4\r\n18,a,b,c,1\n", 3);
  FLQ::CsvReader reader(source, record);
  ASSERT_EQ(reader.next(), FLQ::CsvReader::Status::kMalformed);
  EXPECT_EQ(reader.messageId(), "QDVMR5029E");
  EXPECT_EQ(reader.lineText(), "17,DVJ1,2024-05-01,JP1,3,4");
  EXPECT_EQ(reader.tupleNumber(), 1u);
  ASSERT_EQ(reader.next(), FLQ::CsvReader::Status::kRecord);
  EXPECT_EQ(record.journeyShapeRef, 18);
  EXPECT_EQ(reader.tupleNumber(), 2u);
}

// Hands out one chunk per read, each marked as starting anew or not, as a followed file would.
class ScriptedSource : public FLQ::ByteSource {
 public:
  // One read's worth of bytes, and whether that read begins a new file.
  struct Chunk {
    std::string bytes;
    bool anew = false;
  };
  explicit ScriptedSource(std::vector<Chunk> chunks) : chunks_(std::move(chunks)) {}
  long read(char* buffer, std::size_t n) override {
    // Returning 0 once every chunk is handed out ends the data.
    if (next_ == chunks_.size()) return 0;
    const Chunk& c = chunks_[next_++];
    // Each chunk is copied whole in one read, so it must fit the reader's buffer.
    EXPECT_LE(c.bytes.size(), n);
    std::memcpy(buffer, c.bytes.data(), c.bytes.size());
    // The flag follows the most recent read, which is what startedAnew reports to the reader.
    anew_ = c.anew;
    return static_cast<long>(c.bytes.size());
  }
  bool startedAnew() const override { return anew_; }

 private:
  std::vector<Chunk> chunks_;
  std::size_t next_ = 0;
  bool anew_ = false;
};

// Every outcome: a record as its written line, a dropped line as its kind and the text quoted.
std::vector<std::string> outcomes(FLQ::ByteSource& source, FLQ::Tuple& record,
                                  std::size_t max_line_bytes) {
  // max_line_bytes caps each line. Each non-record status gets its kind as a prefix, so the cases
  // can tell cut, too long and malformed lines apart.
  FLQ::CsvReader reader(source, record, max_line_bytes);
  std::vector<std::string> out;
  while (true) {
    switch (reader.next()) {
      case FLQ::CsvReader::Status::kEnd:
        return out;
      case FLQ::CsvReader::Status::kRecord:
        out.push_back(FLQ::toCsvLine(record));
        break;
      case FLQ::CsvReader::Status::kMalformed:
        out.push_back("malformed: " + reader.lineText());
        break;
      case FLQ::CsvReader::Status::kTooLong:
        out.push_back("too long: " + reader.lineText());
        break;
      case FLQ::CsvReader::Status::kCut:
        out.push_back("cut: " + reader.lineText());
        break;
    }
  }
}

// When a read starts anew while a line is unfinished, that partial line is reported as cut and the
// new bytes begin a fresh line; in the first case, 2,2 is cut and 3,30 is read whole. A line
// already ended, or an unfinished comment, leaves nothing to report. Later chunks not marked anew
// continue the new line, so 3,3 and 0 join into 3,30.
TEST(CsvReaderTest, LineLeftUnfinishedWhenTheSourceStartsAnewIsDropped) {
  struct Case {
    const char* name;
    std::vector<ScriptedSource::Chunk> chunks;
    std::vector<std::string> outcomes;
  };
  const Case cases[] = {
      {"replaced in a number",
       {{"1,10\n2,2"}, {"3,30\n4,40\n", true}},
       {"1,10", "cut: 2,2", "3,30", "4,40"}},
      {"shrunk in the first field", {{"1,10\n2"}, {"3,30\n", true}}, {"1,10", "cut: 2", "3,30"}},
      {"every field read, the line end missing",
       {{"1,10\n2,20"}, {"3,30\n", true}},
       {"1,10", "cut: 2,20", "3,30"}},
      {"after a whole line nothing is dropped", {{"1,10\n"}, {"3,30\n", true}}, {"1,10", "3,30"}},
      {"a comment left unfinished is no record",
       {{"1,10\n# note"}, {"3,30\n", true}},
       {"1,10", "3,30"}},
      {"the new file's first line in parts",
       {{"1,1"}, {"3,3", true}, {"0\n"}},
       {"cut: 1,1", "3,30"}},
      {"twice in a row",
       {{"1,1"}, {"2,2", true}, {"3,30\n", true}},
       {"cut: 1,1", "cut: 2,2", "3,30"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapeUpdateId record;
    ScriptedSource source(c.chunks);
    EXPECT_EQ(outcomes(source, record, FLQ::CsvReader::kDefaultMaxLineBytes), c.outcomes);
  }
  JourneyTimes times;
  // A list that spans a line end is one record, so the cut text keeps its embedded newline.
  ScriptedSource list({{"41,'P1',[0,\n35"}, {"42,'P2',[1]\n", true}});
  EXPECT_EQ(outcomes(list, times, FLQ::CsvReader::kDefaultMaxLineBytes),
            (std::vector<std::string>{"cut: 41,'P1',[0,\n35", "42,\"P2\",[1]"}));
}

// With a limit of 300, a 300-byte value is read and a 301-byte one is skipped, so the line end is
// not counted against the limit. A skipped line is quoted by its first kQuotedBytes bytes, the
// next line still reads, and comment lines are exempt from the limit.
TEST(CsvReaderTest, LineOverTheLimitIsSkippedAndQuotedByItsFirstBytes) {
  constexpr std::size_t kLimit = 300;
  const std::string at_limit(kLimit, 'd');
  const std::string over(kLimit + 1, 'd');
  const std::string huge(1 << 20, 'x');  // far past the 64 KiB the reader starts with
  auto quote = [](const std::string& line) {
    return "too long: " + line.substr(0, FLQ::CsvReader::kQuotedBytes);
  };
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> outcomes;
  };
  const Case cases[] = {
      {"at the limit", at_limit + "\nD2\n", {'"' + at_limit + '"', "\"D2\""}},
      {"one byte over", over + "\nD2\n", {quote(over), "\"D2\""}},
      {"over, with CR LF", over + "\r\nD2\n", {quote(over), "\"D2\""}},
      {"malformed and over", "'" + huge + "\nD2\n", {quote("'" + huge), "\"D2\""}},
      {"over at the end of data", huge, {quote(huge)}},
      {"a comment is not limited", "#" + huge + "\nD2\n", {"\"D2\""}},
  };
  for (const Case& c : cases) {
    // A chunk of 7 makes the limit strike inside a read rather than on a read boundary.
    for (std::size_t chunk : {std::size_t{65536}, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      DateTrigger record;
      FLQ::StringByteSource source(c.input, chunk);
      EXPECT_EQ(outcomes(source, record, kLimit), c.outcomes);
    }
  }
}

// The limit strikes at the same byte of a record however its bytes arrive, so a followed file
// gives the same records whatever the sizes of its reads.
TEST(CsvReaderTest, ListOverTheLimitEndsWhereTheLimitStrikesInAnyChunks) {
  // With a limit of 12, 41,'P1',[0, and its newline fill 12 bytes, and the 13th byte, 3, strikes
  // the limit, so the quote ends there. The rest of that line is dropped with it, then 80] reads
  // as a line of its own and is malformed, and the record after it is unaffected.
  const std::string input = "41,'P1',[0,\n35,\n80]\n42,'P2',[1]\n";
  for (std::size_t chunk : {std::size_t{65536}, std::size_t{7}, std::size_t{1}}) {
    SCOPED_TRACE("in chunks of " + std::to_string(chunk));
    JourneyTimes record;
    FLQ::StringByteSource source(input, chunk);
    EXPECT_EQ(
        outcomes(source, record, 12),
        (std::vector<std::string>{"too long: 41,'P1',[0,\n3", "malformed: 80]", "42,\"P2\",[1]"}));
  }
}

// A tuple whose only field is float64, a type the test expects CsvReader to refuse.
struct Odd : FLQ::TupleBase<Odd> {
  FLQ::float64 value = 0;
  FLQ_TUPLE(Odd, "tuple<float64 value>", value)
};

TEST(CsvReaderTest, RefusesTypesThatLinesDoNotCarry) {
  Odd record;
  FLQ::StringByteSource source("");
  // The source is empty, so the throw can come only from checking the record's type when the
  // reader is built.
  EXPECT_THROW(FLQ::CsvReader(source, record), FLQ::FLQRuntimeInvalidArgumentException);
}

}  // namespace
