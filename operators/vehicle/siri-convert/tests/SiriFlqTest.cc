#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <soci/soci.h>

#include <functional>

#include "operators/vehicle/siri-convert/SiriFlq.h"
#include "operators/vehicle/siri-convert/tests/ConversionSettings.h"
#include "platform/database/ConnectionPool.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/Serialization.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::Punctuation;
using FLQ::testing::OperatorHarness;
using siriHandler::RawVehicleActivity;
using siriHandler::VehicleActivity;
using ::testing::HasSubstr;

constexpr FLQ::int64 kMay6 = 1367834400;  // 2013-05-06T10:00:00Z

std::map<std::string, std::string> settings() {
  return siriHandler::testing::conversionSettings(
      {{"defaultDataFrameRef", "nodate"},
       {"noDelayValue", "-1"},
       {"missingDelayValue", "-2"},
       {"cityNorth", "60.3"},
       {"citySouth", "60.1"},
       {"cityEast", "25.2"},
       {"cityWest", "24.8"},
       {"maxRecordLagSeconds", "60"},
       {"outOfCityLogSource", "SiriHandler::isInCity"}});
}

std::unique_ptr<OperatorHarness> converter(std::map<std::string, std::string> overrides = {}) {
  auto constants = settings();
  for (auto& [k, v] : overrides) constants[k] = v;
  return OperatorHarness::of<siriHandler::SiriFlq>(
      {.name = "siriHandler::SiriFlq", .constants = constants});
}

RawVehicleActivity raw(const std::string& time = "2013-05-06T10:00:00Z") {
  RawVehicleActivity r;
  r.recordTime = time;
  r.validTime = "2013-05-06T10:05:00+00:00";
  r.lineRef = "550";
  r.directionRef = "1";
  r.journeyPatternRef = "JP1";
  r.datedVehicleJourneyRef = "DVJ1";
  r.dataFrameRef = {"2013-05-06"};
  r.longitude = 25.0;
  r.latitude = 60.2;
  r.delay = {"-PT45S"};
  r.vehicle = "bus-7";
  r.atStop = "Yes";
  return r;
}

// The wall clock sits at the test times, so the guard against clocks far ahead stays out of the
// way.
class SiriFlqTest : public ::testing::Test {
 protected:
  void SetUp() override { FLQ::setClock(&clock_); }
  void TearDown() override { FLQ::setClock(nullptr); }
  FLQ::ManualClock clock_{FLQ::timestamp(kMay6, 0)};
};

TEST_F(SiriFlqTest, ConvertsAGoodRecord) {
  auto h = converter();
  h->push(raw("2013-05-06T12:00:00.5+02:00"));
  h->push(Punctuation::WindowMarker);
  h->push(Punctuation::FinalMarker);
  auto out = h->tuples<VehicleActivity>();
  ASSERT_EQ(out.size(), 1u);
  VehicleActivity expected;
  expected.recordTime = FLQ::timestamp(kMay6, 500'000'000);
  expected.validTime = FLQ::timestamp(kMay6 + 300, 0);
  expected.lineRef = "550";
  expected.directionRef = "1";
  expected.journeyPatternRef = "JP1";
  expected.datedVehicleJourneyRef = "DVJ1";
  expected.dataFrameRef = "2013-05-06";
  expected.longitude = 25.0;
  expected.latitude = 60.2;
  expected.delay = "-45";
  expected.vehicle = "bus-7";
  expected.atStop = true;
  expected.timeOffset = "2013-05-06T12:00:00.5+02:00";
  EXPECT_EQ(out[0], expected);
  EXPECT_EQ(h->punctuations(),
            (std::vector<Punctuation>{Punctuation::WindowMarker, Punctuation::FinalMarker}));
}

TEST_F(SiriFlqTest, DelayPaths) {
  struct Case {
    const char* name;
    FLQ::list<FLQ::rstring> delays;
    std::map<std::string, std::string> overrides;
    const char* delay;  // nullptr: dropped
  };
  const Case cases[] = {
      {"no delay element", {}, {}, "-2"},
      {"converted", {"PT1M30S"}, {}, "90"},
      {"truncated toward zero", {"-PT0.5S"}, {}, "0"},
      {"marked as none after trimming", {" - "}, {}, "-1"},
      {"second element chosen",
       {"ignored", "PT2S"},
       {{"delayCount", "1"}, {"delayIndex", "1"}, {"delayCompareIndex", "0"}},
       "2"},
      {"list too short for the count", {"PT2S"}, {{"delayCount", "1"}}, "-2"},
      {"divisor in milliseconds", {"PT1.5S"}, {{"delayDivisor", "1000"}}, "1500"},
      {"no duration", {"PT1X"}, {}, nullptr},
      {"months", {"P1M"}, {}, nullptr},
      {"overflow", {"P999999999999D"}, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = converter(c.overrides);
    RawVehicleActivity r = raw();
    r.delay = c.delays;
    h->push(r);
    auto out = h->tuples<VehicleActivity>();
    if (c.delay) {
      ASSERT_EQ(out.size(), 1u);
      EXPECT_EQ(out[0].delay, c.delay);
    } else {
      EXPECT_TRUE(out.empty());
      EXPECT_TRUE(
          h->logged("[SiriHandler::SiriFlq] BQRZW0007E - The time stamp string for the "
                    "field of Delay is not valid: " +
                    c.delays[0]));
      // The dropped record did not move the freshness state: an older one still passes.
      h->push(raw("2013-05-06T09:59:30Z"));
      EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
    }
  }
}

TEST_F(SiriFlqTest, DataFrameChoice) {
  auto h = converter({{"dataFrameRefCount", "1"}, {"dataFrameRefIndex", "1"}});
  // Three buses: one bus's reports of one time would be repeats.
  RawVehicleActivity two = raw();
  two.dataFrameRef = {"first", "second"};
  h->push(two);
  RawVehicleActivity one = raw();
  one.vehicle = "bus-8";
  h->push(one);  // one element only: the default
  RawVehicleActivity none = raw();
  none.vehicle = "bus-9";
  none.dataFrameRef.clear();
  h->push(none);
  auto out = h->tuples<VehicleActivity>();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0].dataFrameRef, FLQ::ustring("second"));
  EXPECT_EQ(out[1].dataFrameRef, FLQ::ustring("nodate"));
  EXPECT_EQ(out[2].dataFrameRef, FLQ::ustring("nodate"));
}

TEST_F(SiriFlqTest, PositionsOutsideTheRectangleAreLoggedAndDropped) {
  auto h = converter();
  RawVehicleActivity north = raw();
  north.latitude = 60.3;  // on the bound: inside
  h->push(north);
  RawVehicleActivity out_of_city = raw();
  out_of_city.latitude = 61;
  h->push(out_of_city);
  RawVehicleActivity nan = raw();
  nan.longitude = std::nan("");
  h->push(nan);
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
  EXPECT_TRUE(
      h->logged("[SiriHandler::isInCity] BQRZW0008E - SIRI message contains the "
                "coordinates (25, 61) out of the city rectangle."));
  EXPECT_TRUE(h->logged("coordinates (nan, 60.2)"));
}

// A rectangle around another city drops every report: besides a line per report, a count and one
// summary line per minute of the operator's clock.
TEST_F(SiriFlqTest, DropsOutsideTheRectangleAreCountedAndSummarisedOncePerMinute) {
  auto h = converter();
  auto summaries = [&h] {
    std::vector<std::string> lines;
    for (const FLQ::LogRecord& r : h->logRecords()) {
      if (r.text.find("reports outside the city rectangle") != std::string::npos) {
        lines.push_back(r.text);
      }
    }
    return lines;
  };
  auto outside = [](FLQ::float64 latitude) {
    RawVehicleActivity r = raw();
    r.latitude = latitude;
    return r;
  };
  h->push(outside(47.0));  // opens the minute
  clock_.advanceSeconds(30);
  h->push(raw());  // inside: neither counted nor summarised
  h->push(outside(47.1));
  clock_.advanceSeconds(29);
  h->push(outside(47.2));
  EXPECT_TRUE(summaries().empty());
  clock_.advanceSeconds(1);
  h->push(outside(47.3));
  clock_.advanceSeconds(1);
  h->push(outside(47.4));  // opens the next minute
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
  EXPECT_EQ(h->metric("nOutOfCityRecords"), 5);
  EXPECT_THAT(summaries(),
              ::testing::ElementsAre(
                  "[SiriHandler::isInCity] 4 reports outside the city rectangle (north 60.3, "
                  "south 60.1, east 25.2, west 24.8) dropped in the last 60 s, the last at the "
                  "coordinates (25, 47.3); check cityNorth, citySouth, cityEast and cityWest."));
  EXPECT_TRUE(h->logged("coordinates (25, 47.4) out of the city rectangle"));  // still per report
  clock_.advanceSeconds(60);
  h->push(outside(47.5));
  EXPECT_EQ(summaries().size(), 2u);
  EXPECT_THAT(summaries().back(), HasSubstr("2 reports outside"));
}

TEST_F(SiriFlqTest, TimesThatDoNotReadAreLoggedAndDropped) {
  auto h = converter();
  h->push(raw("2013-05-06T10:00:00.1234"));
  RawVehicleActivity bad_valid = raw();
  bad_valid.validTime = "2013-05-06T10:05:00+02:60";
  h->push(bad_valid);
  RawVehicleActivity empty = raw("");
  empty.dataFrameRef = {" "};
  h->push(empty);
  EXPECT_TRUE(h->tuples<VehicleActivity>().empty());
  EXPECT_TRUE(
      h->logged("field of RecordedAtTime is not valid: 2013-05-06T10:00:00.1234 (The "
                "corresponding datedVehicleJourneyRef is DVJ1, the dataFrameRef is "
                "2013-05-06)."));
  EXPECT_TRUE(h->logged("field of ValidUntilTime is not valid: 2013-05-06T10:05:00+02:60"));
  EXPECT_TRUE(
      h->logged("field of RecordedAtTime is not valid: '' (The corresponding "
                "datedVehicleJourneyRef is DVJ1, the dataFrameRef is '')."));
}

TEST_F(SiriFlqTest, FreshnessSequenceAndItsState) {
  auto h = converter();
  for (FLQ::int64 s : {100, 200, 140, 139}) {
    h->push(raw("2013-05-06T10:0" + std::to_string(s / 60) + ":" + (s % 60 < 10 ? "0" : "") +
                std::to_string(s % 60) + "Z"));
  }
  auto out = h->tuples<VehicleActivity>();
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[2].recordTime.getSeconds(), kMay6 + 140);
  EXPECT_EQ(h->metric("nStaleRecords"), 1);  // the dropped one is accounted for

  // The state variables in declaration order; mostRecentTs is the fifth.
  std::string bytes;
  FLQ::ByteWriter w(bytes);
  h->op().checkpointStateVariables(w);
  FLQ::ByteReader r(bytes);
  FLQ::boolean flag;
  FLQ::timestamp ts;
  FLQ::ValueTraits<FLQ::boolean>::read(r, flag);
  EXPECT_TRUE(flag);  // isInCity
  FLQ::ValueTraits<FLQ::boolean>::read(r, flag);
  EXPECT_TRUE(flag);  // isValidTimeString
  FLQ::ValueTraits<FLQ::timestamp>::read(r, ts);
  EXPECT_EQ(ts.getSeconds(), kMay6 + 139);  // thisRecordTs: the last one read
  FLQ::ValueTraits<FLQ::timestamp>::read(r, ts);
  EXPECT_EQ(ts.getSeconds(), kMay6 + 300);  // thisValidTs
  EXPECT_EQ(r.get<FLQ::int64>(), kMay6 + 200);
  FLQ::ValueTraits<FLQ::boolean>::read(r, flag);
  EXPECT_FALSE(flag);  // isGood of the last record

  auto restored = converter();
  FLQ::ByteReader again(bytes);
  restored->op().restoreStateVariables(again);
  restored->push(raw("2013-05-06T10:02:19Z"));  // lags 200 s by 61 s
  EXPECT_TRUE(restored->tuples<VehicleActivity>().empty());
}

RawVehicleActivity of(const std::string& vehicle, const std::string& time) {
  RawVehicleActivity r = raw(time);
  r.vehicle = vehicle;
  return r;
}

// The recorded times of the records that came out.
// `r` on another journey, as its FramedVehicleJourneyRef names it.
RawVehicleActivity onJourney(RawVehicleActivity r, const std::string& dated_vehicle_journey,
                             const std::string& data_frame) {
  r.datedVehicleJourneyRef = dated_vehicle_journey;
  r.dataFrameRef = {data_frame};
  return r;
}

std::vector<std::string> passed(const OperatorHarness& h) {
  std::vector<std::string> out;
  for (const VehicleActivity& a : h.tuples<VehicleActivity>()) out.push_back(a.timeOffset);
  return out;
}

std::size_t linesWith(const OperatorHarness& h, const std::string& id) {
  std::size_t n = 0;
  for (const FLQ::LogRecord& r : h.logRecords()) n += r.text.find(id) != std::string::npos;
  return n;
}

// A report dated ahead of the clock (10:00:00) costs only itself: its bus's later reports and the
// other buses' pass, and the freshness over all vehicles still measures from 10:00:30. A report
// taken moves the newest time: within the lead a little, without the guard by a day, and then
// every later report is stale.
TEST_F(SiriFlqTest, AReportAheadOfTheClockIsDroppedAndCostsOnlyItself) {
  struct Case {
    const char* name;
    const char* lead;  // maxRecordLeadSeconds
    const char* time;
    std::string passed;  // of the five reports below
    const char* said;    // the recorded time and the lead as the line gives them
  };
  const Case cases[] = {
      {"a day ahead", "300", "2013-05-07T10:00:10Z", "10111", "2013-05-07T10:00:10Z lies 86410 s"},
      {"15 minutes ahead", "300", "2013-05-06T10:15:00Z", "10111",
       "2013-05-06T10:15:00Z lies 900 s"},
      {"a second past the lead", "300", "2013-05-06T10:05:01Z", "10111",
       "2013-05-06T10:05:01Z lies 301 s"},
      {"six minutes fast, in another zone", "300", "2013-05-06T06:06:00.250-04:00", "10111",
       "2013-05-06T10:06:00Z lies 360 s"},
      {"just within the lead", "300", "2013-05-06T10:05:00.999Z", "11110", ""},
      {"a day ahead, no guard", "-1", "2013-05-07T10:00:10Z", "11000", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = converter({{"maxRecordLeadSeconds", c.lead}, {"maxRecordLagSeconds", "600"}});
    const RawVehicleActivity reports[] = {
        of("bus-7", "2013-05-06T10:00:00Z"), of("bus-7", c.time),
        of("bus-7", "2013-05-06T10:00:30Z"), of("bus-8", "2013-05-06T10:00:30Z"),
        of("bus-8", "2013-05-06T09:50:30Z"),  // lags 10:00:30 by 600 s: fresh
    };
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < std::size(reports); ++i) {
      h->push(reports[i]);
      if (c.passed[i] == '1') expected.push_back(reports[i].recordTime);
    }
    EXPECT_EQ(passed(*h), expected);
    const bool dropped = c.passed[1] == '0';
    EXPECT_EQ(h->metric("nFutureRecords"), dropped ? 1 : 0);
    EXPECT_EQ(linesWith(*h, "BQRZW0107E"), dropped ? 1u : 0u);
    if (dropped) {
      EXPECT_TRUE(
          h->logged("[SiriHandler::SiriFlq] BQRZW0107E - The position of vehicle bus-7 "
                    "(dated vehicle journey DVJ1) at " +
                    std::string(c.said) +
                    " ahead of lumo’s clock 2013-05-06T10:00:00Z, more than the 300 s "
                    "that maxRecordLeadSeconds allows; it is dropped. lumo’s clock is "
                    "the machine’s, or the clock file’s when lumo runs with one: check "
                    "the feed’s clock or maxRecordLeadSeconds."))
          << h->logRecords().back().text;
    }
  }
}

// A bus's report with the recorded time of its last accepted one is stored and published once.
TEST_F(SiriFlqTest, ARepeatOfAVehiclesLastAcceptedReportIsDropped) {
  struct Case {
    const char* name;
    std::vector<RawVehicleActivity> reports;
    std::size_t passed;
  };
  const RawVehicleActivity a = of("bus-7", "2013-05-06T10:00:00Z");
  const RawVehicleActivity b = of("bus-8", "2013-05-06T10:00:00Z");
  RawVehicleActivity moved = a;
  moved.latitude = 60.25;  // another position at the same time: still a repeat
  const Case cases[] = {
      {"the last accepted report again", {a, a}, 1},
      {"the same delivery twice", {a, b, a, b}, 2},
      {"the same time, moved", {a, moved}, 1},
      {"after a later report", {a, of("bus-7", "2013-05-06T10:00:10Z"), a}, 3},
      {"another bus at the same time", {a, b}, 2},
      {"the same second, other milliseconds",
       {a, of("bus-7", "2013-05-06T10:00:00.1Z"), of("bus-7", "2013-05-06T10:00:00.100Z")},
       2},
      {"no VehicleRef", {of("", "2013-05-06T10:00:00Z"), of("", "2013-05-06T10:00:00Z")}, 2},
      {"one vehicle on two journeys", {a, onJourney(a, "DVJ2", "2013-05-06"), a}, 2},
      {"one journey of two data frames", {a, onJourney(a, "DVJ1", "2013-05-07")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = converter();
    for (const RawVehicleActivity& r : c.reports) h->push(r);
    EXPECT_EQ(h->tuples<VehicleActivity>().size(), c.passed);
    EXPECT_EQ(h->metric("nRepeatedRecords"), static_cast<FLQ::int64>(c.reports.size() - c.passed));
  }

  // A report dropped for its time is not accepted: sent again once the clock caught up, it is
  // no repeat.
  auto h = converter();
  const RawVehicleActivity early = of("bus-7", "2013-05-06T10:10:00Z");
  h->push(early);
  clock_.advanceSeconds(600);
  h->push(early);
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
  EXPECT_EQ(h->metric("nFutureRecords"), 1);
  EXPECT_EQ(h->metric("nRepeatedRecords"), 0);
}

// Given the database, the check starts from the newest report stored for each vehicle and
// journey, as a producer resending its last delivery after a restart of lumo sends it again.
TEST_F(SiriFlqTest, ARepeatOfTheNewestReportStoredBeforeTheStartIsDropped) {
  namespace db = lumo::database;
  const db::testing::TempDir dir;
  {
    db::ConnectionPool pool(db::testing::testSource("sqlite", dir, "lumo"), 1);
    auto session = pool.acquire();
    struct Row {
      const char* vehicle;
      const char* journey;
      FLQ::int64 second;
    };
    for (const Row& r : {Row{"bus-7", "DVJ1", 0}, Row{"bus-7", "DVJ1", 10}, Row{"bus-8", "DVJ1", 0},
                         Row{"bus-7", "DVJ2", 5}}) {
      const long long ns = (kMay6 + r.second) * 1000000000LL;
      const std::string vehicle = r.vehicle, journey = r.journey;
      *session << "INSERT INTO vehicle_activity (recordtime, validtime, datedvehiclejourneyref,"
                  " longitude, latitude, delay, vehicle, atstop)"
                  " VALUES (:t, :t, :j, 25.0, 60.2, '0', :v, 'Y')",
          soci::use(ns, "t"), soci::use(journey, "j"), soci::use(vehicle, "v");
    }
  }
  auto constants = settings();
  for (const auto& [k, v] : std::map<std::string, std::string>{{"dbBackend", "sqlite"},
                                                               {"dbHost", "localhost"},
                                                               {"dbPort", "5432"},
                                                               {"dbName", "lumo"},
                                                               {"dbSchema", "lumo"},
                                                               {"dbUser", "lumo"},
                                                               {"dbPassword", ""}}) {
    constants[k] = v;
  }
  auto h = OperatorHarness::of<siriHandler::SiriFlq>(
      {.name = "siriHandler::SiriFlq", .constants = constants, .dataDirectory = dir.path()});
  EXPECT_EQ(h->metric("nStoredReportsAtStart"), 3);
  struct Case {
    RawVehicleActivity report;
    bool passes;
  };
  const Case cases[] = {
      {of("bus-7", "2013-05-06T10:00:10Z"), false},  // the newest stored of bus-7 on DVJ1
      {of("bus-8", "2013-05-06T10:00:00Z"), false},
      {onJourney(of("bus-7", "2013-05-06T10:00:05Z"), "DVJ2", "2013-05-06"), false},
      {onJourney(of("bus-7", "2013-05-06T10:00:10Z"), "DVJ2", "2013-05-06"), true},
      {of("bus-9", "2013-05-06T10:00:10Z"), true},
      {of("bus-7", "2013-05-06T10:00:20Z"), true},
      {of("bus-8", "2013-05-06T10:00:00.001Z"), true},
  };
  std::size_t passed = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.report.vehicle.toUTF8() + " " + c.report.datedVehicleJourneyRef.toUTF8() + " " +
                 c.report.recordTime);
    h->push(c.report);
    if (c.passes) ++passed;
    EXPECT_EQ(h->tuples<VehicleActivity>().size(), passed);
  }
  EXPECT_EQ(h->metric("nRepeatedRecords"), 3);
}

// The last accepted times follow the live fleet: a vehicle silent for more than an hour of feed
// time is forgotten, so a feed naming ever new VehicleRefs does not grow them for good. With the
// staleness check off, that vehicle's old report sent again then passes as new.
TEST_F(SiriFlqTest, AVehicleSilentForAnHourIsForgotten) {
  auto h = converter({{"maxRecordLagSeconds", "-1"}});
  const RawVehicleActivity a = of("bus-7", "2013-05-06T08:00:00Z");
  h->push(a);
  h->push(of("bus-8", "2013-05-06T08:59:00Z"));
  h->push(a);  // within the hour: a repeat
  h->push(of("bus-8", "2013-05-06T09:00:01Z"));
  h->push(a);  // bus-7 forgotten at that sweep
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 4u);
  EXPECT_EQ(h->metric("nRepeatedRecords"), 1);
}

// A feed that reports a bus on the journey it finishes and on the one it starts, at the same
// seconds: both journeys are stored whole; the same delivery sent twice is still stored once.
TEST_F(SiriFlqTest, TwoJourneysOnOneVehicleAreTwoReportsAndTheirRepeatsAreDropped) {
  auto h = converter({{"maxRecordLagSeconds", "-1"}});
  const RawVehicleActivity ending = of("7", "2013-05-06T10:00:00Z");
  const RawVehicleActivity starting = onJourney(ending, "DVJ2", "2013-05-06");
  std::size_t ending_passed = 0;
  std::size_t starting_passed = 0;
  for (int i = 0; i < 20; ++i) {
    RawVehicleActivity a = ending;
    RawVehicleActivity b = starting;
    a.recordTime = b.recordTime =
        "2013-05-06T10:00:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "Z";
    for (const RawVehicleActivity& r : {a, b, a, b}) h->push(r);  // each delivery twice
  }
  for (const VehicleActivity& out : h->tuples<VehicleActivity>()) {
    (out.datedVehicleJourneyRef == "DVJ1" ? ending_passed : starting_passed)++;
  }
  EXPECT_EQ(ending_passed, 20u);
  EXPECT_EQ(starting_passed, 20u);
  EXPECT_EQ(h->metric("nRepeatedRecords"), 40);
  EXPECT_TRUE(
      h->logged("BQRZW0010E - The position of vehicle 7 (dated vehicle journey DVJ1) at "
                "2013-05-06T10:00:00Z repeats the last one accepted of that vehicle on "
                "that journey; it is dropped."));
}

// The count line names the vehicles most repeated since the last line, the most first (ties by
// name), at most three.
TEST_F(SiriFlqTest, TheRepeatCountNamesTheVehiclesMostRepeated) {
  auto h = converter({{"maxRecordLagSeconds", "-1"}});
  const char* const fleet[] = {"bus-1", "bus-2", "bus-3", "bus-4"};
  for (const char* v : fleet) h->push(of(v, "2013-05-06T10:00:00Z"));
  h->push(of("bus-1", "2013-05-06T10:00:00Z"));  // said at once
  for (const char* v : {"bus-4", "bus-2", "bus-4", "bus-3", "bus-4", "bus-2"}) {
    h->push(of(v, "2013-05-06T10:00:00Z"));
  }
  clock_.advanceSeconds(60);
  h->push(of("bus-1", "2013-05-06T10:00:00Z"));
  EXPECT_TRUE(
      h->logged("BQRZW0011E - 7 more positions repeating the last one accepted of their "
                "vehicle on its journey were dropped in the last 60 s, the last of "
                "vehicle bus-1 at 2013-05-06T10:00:00Z; the vehicles most repeated: "
                "bus-4 (3), bus-2 (2), bus-1 (1)."))
      << h->logRecords().back().text;
}

TEST_F(SiriFlqTest, FiftyThousandCopiesOfOneReportPassOnceAndLogOneLine) {
  auto h = converter();
  const RawVehicleActivity r = raw();
  for (int i = 0; i < 50'000; ++i) h->push(r);
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
  EXPECT_EQ(h->metric("nRepeatedRecords"), 49'999);
  EXPECT_EQ(h->logRecords().size(), 1u);
  EXPECT_TRUE(
      h->logged("[SiriHandler::SiriFlq] BQRZW0010E - The position of vehicle bus-7 "
                "(dated vehicle journey DVJ1) at 2013-05-06T10:00:00Z repeats the last one "
                "accepted of that vehicle on that journey; it is dropped."));
}

// Drops ahead of the clock and repeats are each said at once, then at most once a minute of the
// operator's monotonic clock as a count.
TEST_F(SiriFlqTest, AheadAndRepeatDropsAreSaidAtMostOnceAMinute) {
  struct Case {
    const char* name;
    std::function<RawVehicleActivity(int)> drop;  // the i-th drop
    const char* one;
    const char* count;
    std::string summary;  // of the drops 2..4, the last in the second minute
  };
  const Case cases[] = {
      {"ahead", [](int i) { return of("bus-" + std::to_string(i), "2013-05-07T10:00:00Z"); },
       "BQRZW0107E", "BQRZW0009E",
       "[SiriHandler::SiriFlq] BQRZW0009E - 3 more positions lying more than 300 s ahead of the "
       "wall clock were dropped in the last 60 s, the last of vehicle bus-4 at "
       "2013-05-07T10:00:00Z."},
      {"repeat", [](int) { return raw(); }, "BQRZW0010E", "BQRZW0011E",
       "[SiriHandler::SiriFlq] BQRZW0011E - 3 more positions repeating the last one accepted of "
       "their vehicle on its journey were dropped in the last 60 s, the last of vehicle bus-7 at "
       "2013-05-06T10:00:00Z; the vehicles most repeated: bus-7 (3)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = converter({{"maxRecordLagSeconds", "-1"}});
    h->push(raw());  // accepted: the repeats repeat it
    h->push(c.drop(1));
    h->push(c.drop(2));
    clock_.advanceSeconds(59);
    h->push(c.drop(3));
    EXPECT_EQ(linesWith(*h, c.one), 1u);
    EXPECT_EQ(linesWith(*h, c.count), 0u);
    clock_.advanceSeconds(1);
    h->push(c.drop(4));
    EXPECT_TRUE(h->logged(c.summary));
    clock_.advanceSeconds(30);
    h->push(c.drop(5));  // within the minute of the summary: only counted
    clock_.advanceSeconds(120);
    h->push(c.drop(6));  // the count of the fifth and the sixth
    EXPECT_EQ(linesWith(*h, c.count), 2u);
    EXPECT_TRUE(h->logged(std::string(c.count) + " - 2 more positions"));
    clock_.advanceSeconds(60);
    h->push(c.drop(7));  // alone since the last line: said as one again
    EXPECT_EQ(linesWith(*h, c.one), 2u);
    EXPECT_EQ(linesWith(*h, c.count), 2u);
    EXPECT_EQ(h->tuples<VehicleActivity>().size(), 1u);
  }
}

TEST_F(SiriFlqTest, FreshnessOffPassesEverything) {
  auto h = converter({{"maxRecordLagSeconds", "-1"}});
  h->push(raw("2013-05-06T10:00:00Z"));
  h->push(raw("2000-01-01T00:00:00Z"));
  EXPECT_EQ(h->tuples<VehicleActivity>().size(), 2u);
}

TEST_F(SiriFlqTest, AtStopTexts) {
  auto h = converter();
  for (const char* text : {"Yes", "TRUE", "false", "", "1"}) {
    RawVehicleActivity r = raw();
    r.vehicle = std::string("bus-") + text;  // a bus each: one bus's would be repeats
    r.atStop = text;
    h->push(r);
  }
  auto out = h->tuples<VehicleActivity>();
  ASSERT_EQ(out.size(), 5u);
  std::vector<bool> flags;
  for (const auto& a : out) flags.push_back(a.atStop);
  EXPECT_EQ(flags, (std::vector<bool>{true, true, false, false, false}));
}

TEST_F(SiriFlqTest, BadSettingsFailConstructionNamingTheOperatorAndConstant) {
  struct Case {
    std::map<std::string, std::string> overrides;
    const char* fragment;
  };
  const Case cases[] = {
      {{{"cityNorth", "north"}}, "'cityNorth'"},
      {{{"cityEast", "nan"}}, "not a number"},
      {{{"citySouth", "61"}}, "'citySouth'"},
      {{{"cityWest", "26"}}, "not west of cityWest"},
      {{{"missingDelayValue", "ten"}}, "'missingDelayValue'"},
      {{{"noDelayValue", "86401"}}, "'noDelayValue'"},
      {{{"maxRecordLagSeconds", "1min"}}, "'maxRecordLagSeconds'"},
      {{{"maxRecordLagSeconds", "-2"}}, "'maxRecordLagSeconds'"},
      {{{"maxRecordLeadSeconds", "x"}}, "'maxRecordLeadSeconds'"},
      {{{"delayDivisor", "0"}}, "'delayDivisor'"},
      {{{"delayIndex", "1"}}, "'delayIndex'"},
      {{{"delayCompareIndex", "-1"}}, "'delayCompareIndex'"},
      {{{"dataFrameRefIndex", "2"}, {"dataFrameRefCount", "1"}}, "'dataFrameRefIndex'"},
      {{{"initialIsGood", "perhaps"}}, "'initialIsGood'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fragment);
    try {
      converter(c.overrides);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      EXPECT_THAT(e.what(), HasSubstr("siriHandler::SiriFlq"));
      EXPECT_THAT(e.what(), HasSubstr(c.fragment));
    }
  }
  auto constants = settings();
  constants.erase("cityWest");
  EXPECT_THROW(OperatorHarness::of<siriHandler::SiriFlq>({.constants = constants}),
               FLQ::FLQRuntimeOperatorException);
}

}  // namespace
