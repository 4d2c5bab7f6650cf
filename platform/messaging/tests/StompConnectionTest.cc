// The heart-beat intervals agreed from the options and a CONNECTED frame's heart-beat header,
// among them values no duration holds, and the options' own bound.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/messaging/StompConnection.h"

namespace lumo::messaging {
namespace {

constexpr Millis kDay = kLongestInterval;

TEST(StompConnectionTest, HeartBeatsAgreedStayWithinADay) {
  struct Case {
    const char* name;
    std::optional<std::string> header;  // the broker's "<sx>,<sy>"
    Millis send;                        // this side sends every max(cx, sy)
    Millis receive;                     // the broker every max(sx, cy)
  } cases[] = {
      {"absent", std::nullopt, Millis(0), Millis(0)},
      {"none either way", "0,0", Millis(0), Millis(0)},
      {"the broker slower", "20000,30000", Millis(30000), Millis(20000)},
      {"the broker quicker", "500,700", Millis(10000), Millis(10000)},
      {"only the broker sends", "5000,0", Millis(0), Millis(10000)},
      {"only the broker listens", "0,5000", Millis(10000), Millis(0)},
      {"a day", "86400000,86400000", kDay, kDay},
      // A broker's 2^63 - 1 once overflowed the sender's 2 * interval: every session ended at once
      // with "no heart-beat from the broker for -2 ms".
      {"a day and a millisecond", "86400001,86400001", kDay, Millis(0)},
      {"2^63 - 1", "9223372036854775807,9223372036854775807", kDay, Millis(0)},
      {"2^63", "9223372036854775808,9223372036854775808", kDay, Millis(0)},
      {"2^64 - 1", "18446744073709551615,18446744073709551615", kDay, Millis(0)},
      {"2^64", "18446744073709551616,18446744073709551616", kDay, Millis(0)},
      {"forty digits", std::string(40, '9') + "," + std::string(40, '9'), kDay, Millis(0)},
      {"huge promise, modest wish", "9223372036854775807,1000", Millis(10000), Millis(0)},
      {"modest promise, huge wish", "1000,9223372036854775807", kDay, Millis(10000)},
      {"negative", "-1,-1", Millis(0), Millis(0)},
      {"-2^63", "-9223372036854775808,-9223372036854775808", Millis(0), Millis(0)},
      {"one negative", "1000,-1000", Millis(0), Millis(0)},
      {"plus sign", "+1000,+1000", Millis(0), Millis(0)},
      {"words", "often,seldom", Millis(0), Millis(0)},
      {"trailing text", "1000ms,1000ms", Millis(0), Millis(0)},
      {"blank", " 1000,1000", Millis(0), Millis(0)},
      {"no comma", "1000", Millis(0), Millis(0)},
      {"a value missing", "1000,", Millis(0), Millis(0)},
      {"three values", "1000,1000,1000", Millis(0), Millis(0)},
      {"empty", "", Millis(0), Millis(0)},
  };
  StompOptions options;  // 10000 ms either way
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const HeartBeats agreed = agreeHeartBeats(options, c.header);
    EXPECT_EQ(agreed.send.count(), c.send.count());
    EXPECT_EQ(agreed.receive.count(), c.receive.count());
  }
}

TEST(StompConnectionTest, NoHeartBeatsWhenThisSideAsksForNone) {
  StompOptions options;
  options.heart_beat_send = options.heart_beat_receive = Millis(0);
  for (const char* header : {"1000,1000", "9223372036854775807,9223372036854775807"}) {
    SCOPED_TRACE(header);
    const HeartBeats agreed = agreeHeartBeats(options, std::string(header));
    EXPECT_EQ(agreed.send.count(), 0);
    EXPECT_EQ(agreed.receive.count(), 0);
  }
}

// Heart-beats, time-outs and pauses past a day are refused by checkOptions; a connection opened with them anyway (as the
// benchmarks do, unchecked) still agrees on nothing longer.
TEST(StompConnectionTest, OptionsPastADayAreRefusedAndBounded) {
  StompOptions options;
  options.destination = "/queue/q";
  EXPECT_EQ(checkOptions(options), "");
  options.heart_beat_send = options.heart_beat_receive = kDay;
  EXPECT_EQ(checkOptions(options), "");
  options.heart_beat_receive = Millis::max();
  EXPECT_NE(checkOptions(options).find("heart-beat longer than"), std::string::npos);
  options.heart_beat_send = kDay + Millis(1);
  options.heart_beat_receive = kDay;
  EXPECT_NE(checkOptions(options).find("heart-beat longer than"), std::string::npos);

  options.heart_beat_send = options.heart_beat_receive = kDay;
  // A deadline this far off overflowed the steady clock into the past: every connect timed out.
  for (Millis StompOptions::*limit : {&StompOptions::connect_timeout,
                                      &StompOptions::receipt_timeout,
                                      &StompOptions::reconnect_max}) {
    StompOptions past = options;
    past.*limit = kDay;
    EXPECT_EQ(checkOptions(past), "");
    past.*limit = Millis::max();
    EXPECT_NE(checkOptions(past).find("time-out or reconnect pause longer than"),
              std::string::npos);
  }

  options.heart_beat_send = options.heart_beat_receive = Millis::max();
  const HeartBeats agreed = agreeHeartBeats(options, std::string("1000,1000"));
  EXPECT_EQ(agreed.send.count(), kDay.count());
  EXPECT_EQ(agreed.receive.count(), kDay.count());
}

}  // namespace
}  // namespace lumo::messaging
