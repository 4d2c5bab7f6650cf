// Catalogue messages with parameter records: the line written, the level gate and the singleton.
#include <gtest/gtest.h>
#include <unicode/resbund.h>

#include <cstdarg>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/logging/tests/LogCapture.h"
#include "platform/runtime/Tuple.h"

namespace ZWLogger::testing {
namespace {

// Has no attributes, so messages written with it keep every placeholder.
struct Empty : FLQ::TupleBase<Empty> {
  FLQ_TUPLE(Empty, "tuple<>")
};
// Attributes fill placeholders in declaration order: count goes to {0} and total to {1} in
// BQRZW0031I.
struct Filtered : FLQ::TupleBase<Filtered> {
  FLQ::int32 count = 0;
  FLQ::rstring total;
  FLQ_TUPLE(Filtered, "tuple<int32 count,rstring total>", count, total)
};
// A ustring attribute, used for non-ASCII stop names.
struct StopParam : FLQ::TupleBase<StopParam> {
  FLQ::ustring stopRef;
  FLQ_TUPLE(StopParam, "tuple<ustring stopRef>", stopRef)
};
// Covers a fractional float64, the largest uint64 and a negative int64 in one record.
struct OffsetParam : FLQ::TupleBase<OffsetParam> {
  FLQ::float64 offset = 0;
  FLQ::float64 low = 0;
  FLQ::uint64 high = 0;
  FLQ::int64 shape = 0;
  FLQ_TUPLE(OffsetParam, "tuple<float64 offset,float64 low,uint64 high,int64 shape>", offset, low,
            high, shape)
};
// Shows how a list and a boolean are rendered, as "[4,5]" and "true".
struct LinkParam : FLQ::TupleBase<LinkParam> {
  FLQ::rstring stopLinkRef;
  FLQ::list<FLQ::int32> stops;
  FLQ::boolean flag = false;
  FLQ_TUPLE(LinkParam, "tuple<rstring stopLinkRef,list<int32> stops,boolean flag>", stopLinkRef,
            stops, flag)
};

// Default-constructs a T, lets the lambda set its fields and returns it through the base pointer,
// so one Case array can hold records of different types.
template <class T>
std::shared_ptr<FLQ::Tuple> make(std::function<void(T&)> fill) {
  auto t = std::make_shared<T>();
  fill(*t);
  return t;
}

// A record type with as many int32 attributes as asked, for records beyond the argument slots.
class WideRecord : public FLQ::Tuple {
 public:
  // names and typeString are static, so they can run in the member initializers before the object
  // exists. values_ is declared before descriptor_ and so is built first. With n = 2, the type
  // string is "tuple<int32 a0,int32 a1>" and the values are 0 and 1.
  explicit WideRecord(std::size_t n) : values_(n), descriptor_(typeString(n), names(n), nullptr) {
    for (std::size_t i = 0; i < n; ++i) values_[i] = static_cast<FLQ::int32>(i);
  }
  const FLQ::TupleDescriptor& getDescriptor() const override { return descriptor_; }
  FLQ::ConstValueHandle getAttributeValue(std::size_t i) const override {
    // .at throws std::out_of_range for an index past n instead of reading beyond the vector.
    return {&values_.at(i), FLQ::ValueTypeOf<FLQ::int32>::instance()};
  }
  FLQ::ValueHandle getAttributeValue(std::size_t i) override {
    return {&values_.at(i), FLQ::ValueTypeOf<FLQ::int32>::instance()};
  }
  using FLQ::Tuple::getAttributeValue;
  std::unique_ptr<FLQ::Tuple> clone() const override {
    // The new record's constructor fills 0 to n-1 again, so the clone holds the same values.
    return std::make_unique<WideRecord>(values_.size());
  }
  // Equality is identity, and the hash is just the width.
  bool equals(const FLQ::Tuple& other) const override { return &other == this; }
  std::size_t hashCode() const override { return values_.size(); }
  void serialize(FLQ::ByteWriter&) const override {}
  void deserialize(FLQ::ByteReader&) override {}

 private:
  static std::vector<std::string> names(std::size_t n) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < n; ++i) out.push_back("a" + std::to_string(i));
    return out;
  }
  static std::string typeString(std::size_t n) {
    std::string s = "tuple<";
    // Both branches of the conditional are const char*, and adding std::to_string turns the result
    // into a std::string. The comma goes before every name except the first.
    for (std::size_t i = 0; i < n; ++i) s += (i ? ",int32 a" : "int32 a") + std::to_string(i);
    return s + ">";
  }
  std::vector<FLQ::int32> values_;
  FLQ::TupleDescriptor descriptor_;
};

// Inherits the en_US default locale, the record capture and the restore in TearDown.
class MessageFormatTest : public LogCapture {};

TEST_F(MessageFormatTest, WritesTheCatalogueLine) {
  struct Case {
    const char* name;
    const char* id;
    std::shared_ptr<FLQ::Tuple> record;
    const char* expected;
  };
  const Case cases[] = {
      {"numbers keep their literal, strings lose their quotes", "BQRZW0031I",
       make<Filtered>([](auto& r) {
         // Record values are rendered without grouping, "3000" not "3,000", unlike numbers passed
         // printf-style to FormatMessage.
         r.count = 3000;
         r.total = "abc";
       }),
       "[X] BQRZW0031I - 3000 of abc prediction results are filtered."},
      {"quote inside a string", "BQRZW0031I", make<Filtered>([](auto& r) {
         r.count = -7;
         // Quotes and backslashes pass through unchanged: no quoting or escaping is added.
         r.total = "say \"hi\"\\";
       }),
       "[X] BQRZW0031I - -7 of say \"hi\"\\ prediction results are filtered."},
      {"non-ASCII stop name", "BQRZW0038E",
       make<StopParam>([](auto& r) { r.stopRef = FLQ::ustring("Zürich Hbf – Gleis 3"); }),
       "[X] BQRZW0038E - Cannot get the coordinate information for the stop Zürich Hbf – Gleis 3."},
      {"floats and 64-bit values", "BQRZW0020E", make<OffsetParam>([](auto& r) {
         r.offset = 1234567.5;
         r.low = 0.1;
         // UINT64_MAX is printed unsigned and in full.
         r.high = 18446744073709551615ull;
         r.shape = -1;
       }),
       "[X] BQRZW0020E - Vehicle offset 1234567.5 out of range [0.1,18446744073709551615] for the "
       "journey shape -1."},
      {"list and boolean literals", "BQRZW0037E", make<LinkParam>([](auto& r) {
         r.stopLinkRef = "SL1";
         r.stops = {4, 5};
         r.flag = true;
       }),
       "[X] BQRZW0037E - There are no route links defined for the stop link SL1 ([4,5]->true)."},
      {"record without attributes", "BQRZW0031I", std::make_shared<Empty>(),
       "[X] BQRZW0031I - {0} of {1} prediction results are filtered."},
      {"unknown id", "BQRZW9999E", make<Filtered>([](auto&) {}), "[X] BQRZW9999E - "},
      {"unknown id without attributes", "nonsense", std::make_shared<Empty>(), "[X] nonsense - "},
      {"fewer attributes than placeholders", "BQRZW0031I",
       make<StopParam>([](auto& r) { r.stopRef = FLQ::ustring("S"); }),
       "[X] BQRZW0031I - S of {1} prediction results are filtered."},
      {"more attributes than argument slots", "BQRZW0031I", std::make_shared<WideRecord>(300),
       "[X] BQRZW0031I - 0 of 1 prediction results are filtered."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    clear();
    // Each case must write exactly one line at L_INFO with an empty aspect. Unknown ids give "[X]
    // id - " with no text, and a 300-attribute record fills only {0} and {1}.
    InfoMessage("X", c.id, *c.record);
    ASSERT_EQ(texts(), std::vector<std::string>{c.expected});
    auto r = records().front();
    EXPECT_EQ(r.level, FLQ::L_INFO);
    EXPECT_EQ(r.aspect, "");
  }
}

TEST_F(MessageFormatTest, PlainTextsAndLevels) {
  // With both levels at trace, every call below gets past the gate.
  setLevels(FLQ::L_TRACE, FLQ::L_TRACE);
  Trace("T", "t");
  Debug("D", "d");
  Info("I", "i");
  Error("E", "e");
  // An id without a record still looks up the catalogue text; the debug level here is recorded as
  // 2.
  ZWLog("Z", ZWLogLevel::debug, "BQRZW0005I");
  std::vector<int> levels;
  for (const auto& r : records()) levels.push_back(r.level);
  // The expected values are error 0, info 1, debug 2 and trace 3, in call order.
  EXPECT_EQ(levels, (std::vector<int>{3, 2, 1, 0, 2}));
  EXPECT_EQ(texts(), (std::vector<std::string>{"[T] t", "[D] d", "[I] i", "[E] e",
                                               "[Z] BQRZW0005I - Journey shape loading is done."}));
}

// Each record names the line that logged it, here in this file, whatever the entry: a log line
// points at the operator that wrote it, not at the logging library.
TEST_F(MessageFormatTest, RecordsNameTheCallersFileAndLine) {
  setLevels(FLQ::L_TRACE, FLQ::L_TRACE);
  Filtered record;
  // The calls must stay on consecutive lines: a blank line or comment inserted between them shifts
  // every expected line after it.
  const int first = __LINE__ + 1;
  Trace("T", "t");
  Debug("D", "d");
  Info("I", "i");
  Error("E", "e");
  InfoMessage("X", "BQRZW0031I");
  ErrorMessage("X", "BQRZW0031I");
  InfoMessage("X", "BQRZW0031I", record);
  ErrorMessage("X", "BQRZW0031I", record);
  ZWLog("Z", ZWLogLevel::debug, "BQRZW0005I");
  ZWLog("Z", ZWLogLevel::debug, "BQRZW0031I", record);
  // A direct member call on the instance also reports this file and line.
  Logger::GetInstance()->Info("L", "l");
  const std::vector<FLQ::LogRecord> written = records();
  ASSERT_EQ(written.size(), 11u);
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].text);
    // Only the file's base name is recorded.
    EXPECT_EQ(written[i].file, "MessageFormatTest.cc");
    EXPECT_EQ(written[i].line, first + static_cast<int>(i));
  }
}

TEST_F(MessageFormatTest, LevelGateComesFirst) {
  Filtered record;
  record.count = 1;
  record.total = "2";
  struct Case {
    int max_level;
    bool info_written;
    bool error_written;
  };
  // The value -1 gates out everything; 0 lets only errors through; 1 and above let both info and
  // errors through. For example, at 0 the two info calls write nothing, while the three error
  // calls write three lines.
  const Case cases[] = {{-1, false, false}, {0, false, true}, {1, true, true}, {3, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_level);
    setLevels(c.max_level, c.max_level);
    // Recreates the singleton, so each case runs with a logger created under that case's levels.
    Logger::Destroy();
    clear();
    InfoMessage("X", "BQRZW0031I", record);
    // The gate applies to messages without a record too, so both calls write or neither does.
    InfoMessage("X", "BQRZW0031I");
    EXPECT_EQ(records().size(), c.info_written ? 2u : 0u);
    clear();
    ErrorMessage("X", "BQRZW0031I", record);
    ErrorMessage("X", "BQRZW0031I");
    ZWLog("X", ZWLogLevel::error, "BQRZW0031I", record);
    EXPECT_EQ(records().size(), c.error_written ? 3u : 0u);
  }
}

TEST_F(MessageFormatTest, LevelsReadOnlyTheIndex) {
  // An Enum with unrelated names; only its index is read as a level.
  static const FLQ::Enum::Names kOther = {"fatal", "notice", "verbose", "all"};
  FLQ::Enum notice(kOther, 1u);
  setLevels(FLQ::L_INFO, FLQ::L_INFO);
  // Index 1 is treated as info and passes at L_INFO; index 2 is treated as debug and is dropped.
  ZWLog("X", notice, "BQRZW0005I", Empty());
  ZWLog("X", FLQ::Enum(kOther, 2u), "BQRZW0005I", Empty());
  EXPECT_EQ(texts(), std::vector<std::string>{"[X] BQRZW0005I - Journey shape loading is done."});
}

TEST_F(MessageFormatTest, SingletonIsCreatedOnceUnderConcurrentFirstUse) {
  // Each round destroys the singleton, then 8 threads race to be the first caller of GetInstance.
  for (int round = 0; round < 20; ++round) {
    Logger::Destroy();
    // The vector is sized before the threads start, so each thread writes only its own slot and
    // nothing is reallocated.
    std::vector<Logger*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      threads.emplace_back([&seen, i] { seen[i] = Logger::GetInstance(); });
    }
    for (auto& t : threads) t.join();
    // Every thread must have received the same instance, with its catalogue already loaded.
    EXPECT_EQ(std::set<Logger*>(seen.begin(), seen.end()).size(), 1u);
    EXPECT_NE(seen[0]->GetResourceBundle(), nullptr);
  }
}

TEST_F(MessageFormatTest, ConcurrentMessagesAreWhole) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      Filtered record;
      record.count = t;
      record.total = "Straße";
      for (int i = 0; i < 200; ++i) InfoMessage("T", "BQRZW0031I", record);
    });
  }
  for (auto& t : threads) t.join();
  auto lines = texts();
  // 4 threads × 200 messages = 800 lines, each of which must be whole and unmixed.
  ASSERT_EQ(lines.size(), 800u);
  for (const auto& line : lines) {
    EXPECT_TRUE(line.starts_with("[T] BQRZW0031I - ") &&
                line.ends_with(" of Straße prediction results are filtered."))
        << line;
  }
}

// One int32 attribute that counts how often it is read, so a test can see whether a message was
// formatted at all.
class CountingRecord : public FLQ::Tuple {
 public:
  CountingRecord() : descriptor_("tuple<int32 a0>", {"a0"}, nullptr) {}
  const FLQ::TupleDescriptor& getDescriptor() const override { return descriptor_; }
  FLQ::ConstValueHandle getAttributeValue(std::size_t) const override {
    ++reads;
    return {&value_, FLQ::ValueTypeOf<FLQ::int32>::instance()};
  }
  FLQ::ValueHandle getAttributeValue(std::size_t) override {
    ++reads;
    return {&value_, FLQ::ValueTypeOf<FLQ::int32>::instance()};
  }
  using FLQ::Tuple::getAttributeValue;
  std::unique_ptr<FLQ::Tuple> clone() const override { return std::make_unique<CountingRecord>(); }
  bool equals(const FLQ::Tuple& other) const override { return &other == this; }
  std::size_t hashCode() const override { return 0; }
  void serialize(FLQ::ByteWriter&) const override {}
  void deserialize(FLQ::ByteReader&) override {}

  mutable int reads = 0;

 private:
  // This value shows in the expected line "Received 42 …".
  FLQ::int32 value_ = 42;
  FLQ::TupleDescriptor descriptor_;
};

TEST_F(MessageFormatTest, AMessageBelowTheLevelReadsNothingOfItsRecord) {
  CountingRecord record;
  setLevels(FLQ::L_ERROR, FLQ::L_ERROR);
  // At L_ERROR, both the info call and the debug call must be dropped before any attribute is
  // read.
  InfoMessage("X", "BQRZW0025I", record);
  ZWLog("X", ZWLogLevel::debug, "BQRZW0025I", record);
  EXPECT_EQ(record.reads, 0);
  EXPECT_TRUE(records().empty());

  setLevels(FLQ::L_INFO, FLQ::L_INFO);
  InfoMessage("X", "BQRZW0025I", record);
  // Once the message passes the gate, formatting reads the attribute.
  EXPECT_GT(record.reads, 0);
  EXPECT_EQ(texts(),
            std::vector<std::string>{"[X] BQRZW0025I - Received 42 real time vehicle update(s)."});
}

// FormatMessage of BQRZW0025I ("Received {0} real time vehicle update(s).") with the printf-style
// list of this call.
std::string formatCount(const char* fmt, ...) {
  // va_start and va_end must bracket the use of args; FormatMessage's result has no "[source] "
  // prefix.
  va_list args;
  va_start(args, fmt);
  FLQ::ustring result;
  Logger::GetInstance()->FormatMessage(result, "BQRZW0025I", fmt, args);
  va_end(args);
  return result.toUTF8();
}

// Formatters are kept between calls: a reopened catalogue (another language) and a changed default
// locale (another number format) must still show in the very next line, in either order.
TEST_F(MessageFormatTest, KeptFormattersFollowTheCatalogueAndTheDefaultLocale) {
  Filtered record;
  record.count = 5;
  record.total = "9";
  auto line = [&] {
    clear();
    InfoMessage("X", "BQRZW0025I", record);
    return texts().at(0);
  };
  // Each line() call clears the capture, writes one BQRZW0025I message and returns its text; here
  // count 5 fills {0}.
  EXPECT_EQ(line(), "[X] BQRZW0025I - Received 5 real time vehicle update(s).");
  // useLocale also destroys the logger, so the German catalogue is reopened.
  useLocale("de_DE");
  EXPECT_EQ(line(), "[X] BQRZW0025I - 5 Echtzeit-Fahrzeugaktualisierung(en) empfangen.");
  useLocale("en_US");
  EXPECT_EQ(line(), "[X] BQRZW0025I - Received 5 real time vehicle update(s).");

  // Numbers given as numbers take the default locale of the call; the catalogue stays the one
  // opened.
  EXPECT_EQ(formatCount("%d", 3000), "BQRZW0025I - Received 3,000 real time vehicle update(s).");
  // Changing only the default locale does not reopen the catalogue, so the text stays English
  // while the number grouping changes from "3,000" to "3.000".
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), status);
  EXPECT_EQ(formatCount("%d", 3000), "BQRZW0025I - Received 3.000 real time vehicle update(s).");
  // A value taken from a record is still rendered as "5", unaffected by the locale change.
  EXPECT_EQ(line(), "[X] BQRZW0025I - Received 5 real time vehicle update(s).");
  // The catalogue reopened in that same locale replaces the texts kept under it.
  Logger::Destroy();
  // After the reopen under de_DE, the German text must replace the English one kept under that
  // same locale.
  EXPECT_EQ(line(), "[X] BQRZW0025I - 5 Echtzeit-Fahrzeugaktualisierung(en) empfangen.");
}

TEST_F(MessageFormatTest, ThreadsWritingDifferentMessagesEachGetTheirOwnTexts) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // Odd threads send Filtered to BQRZW0031I and StopParam to BQRZW0038E; even threads do the
    // reverse. That gives 8 distinct lines, each expected exactly 500 times.
    threads.emplace_back([t] {
      Filtered filtered;
      filtered.count = t;
      filtered.total = "T" + std::to_string(t);
      StopParam stop;
      stop.stopRef = FLQ::ustring("Stop " + std::to_string(t));
      for (int i = 0; i < kRounds; ++i) {
        // Filtered sent to BQRZW0038E fills the stop with its count, for example "… for the stop
        // 0."
        InfoMessage("T" + std::to_string(t), t % 2 ? "BQRZW0031I" : "BQRZW0038E", filtered);
        // StopParam sent to BQRZW0031I fills only {0}, so "{1}" stays: "Stop 0 of {1} …".
        InfoMessage("T" + std::to_string(t), t % 2 ? "BQRZW0038E" : "BQRZW0031I", stop);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::map<std::string, int> seen;
  for (const auto& line : texts()) ++seen[line];
  std::map<std::string, int> expected;
  for (int t = 0; t < kThreads; ++t) {
    const std::string n = std::to_string(t);
    const std::string filtered31 =
        "[T" + n + "] BQRZW0031I - " + n + " of T" + n + " prediction results are filtered.";
    const std::string filtered38 =
        "[T" + n + "] BQRZW0038E - Cannot get the coordinate information for the stop " + n + ".";
    const std::string stop31 =
        "[T" + n + "] BQRZW0031I - Stop " + n + " of {1} prediction results are filtered.";
    const std::string stop38 = "[T" + n +
                               "] BQRZW0038E - Cannot get the coordinate information for the stop "
                               "Stop " +
                               n + ".";
    expected[t % 2 ? filtered31 : filtered38] = kRounds;
    expected[t % 2 ? stop38 : stop31] = kRounds;
  }
  // A text or value taken from another thread's message would add an unexpected line or change a
  // count.
  EXPECT_EQ(seen, expected);
}

TEST(ZWLogLevelTest, ValuesNamesAndConversions) {
  // Indexes are error 0, info 1, debug 2 and trace 3, and a default-constructed level is error.
  EXPECT_EQ(ZWLogLevel::error.getIndex(), 0u);
  EXPECT_EQ(ZWLogLevel::info.getValue(), "info");
  EXPECT_EQ(ZWLogLevel::debug.getIndex(), 2u);
  EXPECT_EQ(ZWLogLevel::trace.getValue(), "trace");
  EXPECT_EQ(ZWLogLevel(FLQ::rstring("debug")), ZWLogLevel::debug);
  EXPECT_EQ(ZWLogLevel(), ZWLogLevel::error);
  // Index 3 is trace, not info.
  EXPECT_NE(ZWLogLevel(3u), ZWLogLevel::info);
  // Unknown names and indexes past 3 throw.
  EXPECT_THROW(ZWLogLevel(FLQ::rstring("warning")), FLQ::FLQRuntimeInvalidArgumentException);
  EXPECT_THROW(ZWLogLevel(4u), FLQ::FLQRuntimeInvalidArgumentException);

  ZWLogLevel level = ZWLogLevel::info;
  FLQ::ConstValueHandle handle(&level, FLQ::ValueTypeOf<ZWLogLevel>::instance());
  EXPECT_EQ(ZWLogLevel(handle), ZWLogLevel::info);
  std::unique_ptr<ZWLogLevel> copy(ZWLogLevel::trace.clone());
  EXPECT_EQ(*copy, ZWLogLevel::trace);
  // The clone shares the same names table object instead of holding its own copy.
  EXPECT_EQ(&copy->getNames(), &ZWLogLevel::trace.getNames());
  level = ZWLogLevel::debug;
  EXPECT_EQ(level.getIndex(), 2u);
}

}  // namespace
}  // namespace ZWLogger::testing
