// The daily scheduler: the dates it names and when, across both clock changes of Europe/Zurich,
// refused settings, and the hosted kind on the runtime's manual clock.
#include <gtest/gtest.h>

#include "platform/hosted/DailySchedulerOperator.h"
#include "platform/hosted/sched/DailySchedule.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/testing/OperatorHarness.h"
#include "records/TimetableRecords.h"

namespace FLQ::JNI {
namespace {

// One minute in milliseconds, the step of the clock in firings().
constexpr std::int64_t kMinute = 60000;

// Seconds since the epoch of a UTC date and time, "YYYY-MM-DDTHH:MM".
std::int64_t utcMs(const std::string& text) {
  // Zeroed so that seconds and the unparsed fields are 0. timegm reads the fields as UTC, so
  // "1970-01-01T00:01" gives 60000.
  std::tm tm{};
  strptime(text.c_str(), "%Y-%m-%dT%H:%M", &tm);
  return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

std::string utcText(std::int64_t ms) {
  // Rounds down to the minute: 90500 ms gives "1970-01-01T00:01".
  const std::time_t s = ms / 1000;
  std::tm tm{};
  gmtime_r(&s, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &tm);
  return text;
}

// "date@UTC instant" of every firing while the clock runs minute by minute from `start` to `end`.
std::vector<std::string> firings(const std::string& time, const std::string& zone,
                                 const std::string& start, const std::string& end) {
  // A fresh schedule, so the first poll is the start and may fire at once.
  DailySchedule schedule(time, zone);
  std::vector<std::string> out;
  // The end instant is polled too.
  for (std::int64_t t = utcMs(start); t <= utcMs(end); t += kMinute) {
    if (auto date = schedule.poll(t)) out.push_back(*date + "@" + utcText(t));
  }
  return out;
}

TEST(DailySchedule, DatesAndInstants) {
  struct Case {
    const char* name;
    const char* time;
    const char* zone;
    const char* start;
    const char* end;
    // At the spring change, local 02:30 does not exist and the firing moves to 03:00 CEST, which
    // is 01:00 UTC. At the autumn change, 02:30 comes at 00:30 and again at 01:30 UTC, and only
    // the first fires.
    std::vector<std::string> expected;
  };
  // Zurich is UTC+1 in winter. 22:00 UTC on the 13th is 23:00 local, past that day's 00:30, so the
  // start fires for the 13th; 23:30 UTC is 00:30 local on the 14th. New York is UTC-5, so 04:30
  // UTC on the 15th is 23:30 local on the 14th, hence the 14th's date.
  const std::vector<Case> cases = {
      {"UTC midnight: fires at start, then daily",
       "00:00",
       "UTC",
       "2026-12-14T09:17",
       "2026-12-16T00:00",
       {"2026-12-14@2026-12-14T09:17", "2026-12-15@2026-12-15T00:00",
        "2026-12-16@2026-12-16T00:00"}},
      {"start before time: waits",
       "04:30",
       "UTC",
       "2026-12-14T04:29",
       "2026-12-14T05:00",
       {"2026-12-14@2026-12-14T04:30"}},
      {"local date of a zone ahead of UTC, start after time",
       "00:30",
       "Europe/Zurich",
       "2026-12-13T22:00",
       "2026-12-14T00:00",
       {"2026-12-13@2026-12-13T22:00", "2026-12-14@2026-12-13T23:30"}},
      {"Zurich spring forward: 02:30 skipped, fires at 03:00 local",
       "02:30",
       "Europe/Zurich",
       "2026-03-28T12:00",
       "2026-03-30T12:00",
       {"2026-03-28@2026-03-28T12:00", "2026-03-29@2026-03-29T01:00",
        "2026-03-30@2026-03-30T00:30"}},
      {"Zurich autumn: 02:30 repeated, fires once",
       "02:30",
       "Europe/Zurich",
       "2026-10-24T12:00",
       "2026-10-26T12:00",
       {"2026-10-24@2026-10-24T12:00", "2026-10-25@2026-10-25T00:30",
        "2026-10-26@2026-10-26T01:30"}},
      {"Zurich spring forward, an untouched hour",
       "08:00",
       "Europe/Zurich",
       "2026-03-28T12:00",
       "2026-03-29T12:00",
       {"2026-03-28@2026-03-28T12:00", "2026-03-29@2026-03-29T06:00"}},
      {"zone behind UTC, start after time",
       "23:00",
       "America/New_York",
       "2026-12-15T04:30",
       "2026-12-16T04:30",
       {"2026-12-14@2026-12-15T04:30", "2026-12-15@2026-12-16T04:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firings(c.time, c.zone, c.start, c.end), c.expected);
  }
}

// The first poll, at 05:00, is before 06:00, so nothing fires at start. The jump then passes three
// 06:00s but yields only the latest date, and the next minute yields nothing.
TEST(DailySchedule, AClockJumpingDaysAheadFiresOnceForTheLatestDate) {
  DailySchedule schedule("06:00", "UTC");
  EXPECT_FALSE(schedule.poll(utcMs("2026-12-14T05:00")));
  EXPECT_EQ(schedule.poll(utcMs("2026-12-17T07:00")), "2026-12-17");
  EXPECT_FALSE(schedule.poll(utcMs("2026-12-17T07:01")));
}

// A simulated clock moves in jumps: from the evening straight to the next morning, or over whole
// days. Each date passed fires at most once, and only the latest of those passed in one jump.
TEST(DailySchedule, ClockJumpsOverMidnight) {
  struct Case {
    const char* name;
    const char* time;
    const char* zone;
    std::vector<const char*> polls;
    std::vector<std::string> expected;
  };
  // In the second case 21:00 is before 22:00, so the start does not fire; the jump to 05:00 passes
  // only the 14th's 22:00, so that date fires at 05:00. In the last case Zurich midnight is 23:00
  // UTC, and polling 04:00 twice fires once.
  const std::vector<Case> cases = {
      {"21:00 to 05:00 over a 03:00 firing",
       "03:00",
       "UTC",
       {"2026-12-14T21:00", "2026-12-15T05:00", "2026-12-15T05:01", "2026-12-15T21:00",
        "2026-12-16T05:00"},
       {"2026-12-14@2026-12-14T21:00", "2026-12-15@2026-12-15T05:00",
        "2026-12-16@2026-12-16T05:00"}},
      {"the evening's firing passed in the jump names the evening's date",
       "22:00",
       "UTC",
       {"2026-12-14T21:00", "2026-12-15T05:00", "2026-12-15T21:59", "2026-12-15T22:00"},
       {"2026-12-14@2026-12-15T05:00", "2026-12-15@2026-12-15T22:00"}},
      {"over three nights: the latest date once, none of the skipped ones",
       "03:00",
       "UTC",
       {"2026-12-14T21:00", "2026-12-17T05:00", "2026-12-17T05:01", "2026-12-17T23:59"},
       {"2026-12-14@2026-12-14T21:00", "2026-12-17@2026-12-17T05:00"}},
      {"local midnight of a zone ahead of UTC",
       "00:00",
       "Europe/Zurich",
       {"2026-12-14T20:00", "2026-12-15T04:00", "2026-12-15T04:00"},
       {"2026-12-14@2026-12-14T20:00", "2026-12-15@2026-12-15T04:00"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DailySchedule schedule(c.time, c.zone);
    std::vector<std::string> out;
    for (const char* t : c.polls) {
      // Labels each firing with the poll text rather than utcText, so the expected lists show the
      // polls as written.
      if (auto date = schedule.poll(utcMs(t))) out.push_back(*date + "@" + t);
    }
    EXPECT_EQ(out, c.expected);
  }
}

// Time must be two-digit HH:MM with the hour below 24 and the minute below 60, and the zone must
// be known. The message quotes the refused value as given, an empty one as ''.
TEST(DailySchedule, RefusedSettings) {
  struct Case {
    const char* time;
    const char* zone;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{{"24:00", "UTC", "time '24:00'"},
                                         {"7:00", "UTC", "time '7:00'"},
                                         {"07:60", "UTC", "time '07:60'"},
                                         {"07-00", "UTC", "time"},
                                         {"", "UTC", "time ''"},
                                         {"07:00", "Mars/Olympus", "timeZone 'Mars/Olympus'"},
                                         {"07:00", "", "timeZone ''"}}) {
    SCOPED_TRACE(std::string(c.time) + " " + c.zone);
    try {
      // The construction alone must throw, caught as std::invalid_argument.
      DailySchedule(c.time, c.zone);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

using testing::OperatorHarness;

// An operator of the application's kind with no inputs; its name is what refusals must carry.
std::unique_ptr<OperatorHarness> scheduler(const std::string& time, const std::string& zone) {
  return OperatorHarness::ofKind("com.orvik.qrl.pendar.lumo.util::DailyScheduler",
                                 {.name = "pttAdapter::Schedule",
                                  .constants = {{"time", time}, {"timeZone", zone}},
                                  .inputs = 0});
}

TEST(DailySchedulerKind, ParametersAndRefusal) {
  auto h = scheduler("00:00", "UTC");
  auto& op = static_cast<HostedOperator&>(h->op());
  // The hosted kind's className is the name the native class registers under. It is followed by
  // the JVM arguments and then the two constants, in order.
  EXPECT_EQ(op.getParameters().toText(),
            "className=\"com.orvik.qrl.pendar.lumo.sched.DailyScheduler\", "
            "vmArg=\"-Xms256m\", vmArg=\"-Xmx4096m\", "
            "vmArg=\"-XX:CompileCommand=exclude,com/orvik/kyv/util/ISO8601Format.format\", "
            "classLibrary=\"../../../../lumo_util/impl/lib/lumo_util.jar\", time=\"00:00\", "
            "timeZone=\"UTC\"");
  // With no input ports there is no input port logic entry.
  EXPECT_FALSE(op.getSetup().get<std::string>("[inputPortLogic].0").has_value());
  try {
    scheduler("25:00", "UTC");
    ADD_FAILURE() << "accepted";
  } catch (const FLQRuntimeOperatorException& e) {
    EXPECT_NE(std::string(e.what()).find("pttAdapter::Schedule"), std::string::npos);
    EXPECT_NE(std::string(e.what()).find("time '25:00'"), std::string::npos);
  }
}

TEST(DailySchedulerKind, RunsDaysOnTheManualClock) {
  ManualClock clock(timestamp(utcMs("2026-12-14T10:00") / 1000, 0));
  // Installed before the harness starts, so the operator thread reads this clock; it is reset
  // after the threads stop.
  setClock(&clock);
  // At 10:00 UTC today's 00:00 has passed, so the first date comes at start.
  auto h = scheduler("00:00", "UTC");
  h->startThreads();
  auto dates = [&] {
    std::vector<std::string> out;
    for (const auto& d : h->tuples<com::orvik::qrl::pendar::lumo::main::DateTrigger>(0)) {
      out.push_back(d.date.toUTF8());
    }
    return out;
  };
  auto waitFor = [&](std::size_t n) {
    // Up to 200 tries of 10 ms each, about 2 s of real time, waiting for n dates.
    for (int i = 0; i < 200 && dates().size() < n; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  waitFor(1);
  for (int day = 0; day < 3; ++day) {
    // Each day crosses one midnight, so one more date is expected each time: 2, 3, then 4 after
    // the first.
    clock.advanceSeconds(86400);
    waitFor(2 + day);
  }
  h->stopThreads();
  setClock(nullptr);
  EXPECT_EQ(dates(),
            (std::vector<std::string>{"2026-12-14", "2026-12-15", "2026-12-16", "2026-12-17"}));
  // Stopping leaves one final marker on port 0 and no window marker.
  EXPECT_EQ(h->punctuations(0), std::vector<Punctuation>{Punctuation::FinalMarker});
}

}  // namespace
}  // namespace FLQ::JNI
