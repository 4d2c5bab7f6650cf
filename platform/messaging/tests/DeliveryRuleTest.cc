// The sender's rule for the broker's answers, tried on sequences of answers without a socket.
//
// A script is a list of events, each answered by the rule:
//   B  a session begins with other messages held      b  one begins with nothing else to send
//   Rn the broker confirms message n                  En it refuses message n
//   X  the session ends 1 ms after it began           L  it ends after the longest pause
//   F  a connect fails
// The answers: "again[ids]" (messages set aside, to be offered again now) or "-"; "aside",
// "given-up", "destination again[ids]"; for X and L "refused", "lost" or "failed" and the pause in
// ms; for F the pause. "+outage" and "-outage" mark where an outage begins and ends.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/messaging/DeliveryRule.h"

namespace lumo::messaging {
namespace {

using Millis = std::chrono::milliseconds;
constexpr Millis kFirst(20), kLongest(200);

std::string ids(const std::vector<std::uint64_t>& list) {
  if (list.empty()) return "-";
  std::string text = "again[";
  for (std::size_t i = 0; i < list.size(); ++i) text += (i ? "," : "") + std::to_string(list[i]);
  return text + "]";
}

std::string run(const std::string& script) {
  DeliveryRule rule(kFirst, kLongest);
  DeliveryRule::TimePoint now{};
  DeliveryRule::TimePoint began{};
  std::istringstream in(script);
  std::string out, step;
  while (in >> step) {
    const bool outage_before = rule.outage();
    const char what = step[0];
    const std::uint64_t n = step.size() > 1 ? std::stoull(step.substr(1)) : 0;
    std::string answer;
    now += Millis(1);
    switch (what) {
      case 'B':
      case 'b':
        began = now;
        answer = ids(rule.sessionBegan(now, what == 'B'));
        break;
      case 'R':
        answer = ids(rule.confirmed(n));
        break;
      case 'E': {
        const DeliveryRule::Refusal r = rule.refused(n);
        answer = r.verdict == DeliveryRule::Verdict::kSetAside  ? "aside"
                 : r.verdict == DeliveryRule::Verdict::kGivenUp ? "given-up"
                                                                : "destination " + ids(r.offer_again);
        break;
      }
      case 'X':
      case 'L': {
        now = what == 'X' ? began + Millis(1) : began + kLongest;
        const DeliveryRule::SessionEnd end = rule.sessionEnded(now);
        answer = end.end == DeliveryRule::End::kMessageRefused ? "refused"
                 : end.end == DeliveryRule::End::kLost         ? "lost"
                                                               : "failed";
        answer += "/" + std::to_string(end.pause.count());
        break;
      }
      case 'F':
        answer = std::to_string(rule.connectFailed().count());
        break;
      default:
        ADD_FAILURE() << "unknown step " << step;
    }
    if (rule.outage() != outage_before) answer += rule.outage() ? " +outage" : " -outage";
    out += (out.empty() ? "" : " | ") + step + ":" + answer;
  }
  return out;
}

TEST(DeliveryRule, AnswerSequences) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"a refusal that passes costs nothing: the message is offered after the next confirmation",
       "B R1 E2 X B R3 R2", "B:- | R1:- | E2:aside | X:refused/20 | B:- | R3:again[2] | R2:-"},
      {"a refused last message is offered again at once at the next session",
       "B R1 E2 X b R2", "B:- | R1:- | E2:aside | X:refused/20 | b:again[2] | R2:-"},
      {"the last message refused again is given up, with no other message to wait for",
       "B R1 E2 X b E2 X b",
       "B:- | R1:- | E2:aside | X:refused/20 | b:again[2] | E2:given-up | X:refused/40 | b:-"},
      {"a message refused every time is given up at its second refusal, the others go on",
       "B R1 E2 X B R3 E2 X B R4",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | R3:again[2] | E2:given-up | X:refused/40 | "
       "B:- | R4:-"},
      {"each even message refused once, every later copy confirmed: nothing given up",
       "B R1 E2 X B R3 E4 X B R2 R5 E6 X B R4 R6",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | R3:again[2] | E4:aside | X:refused/40 | "
       "B:- | R2:again[4] | R5:- | E6:aside | X:refused/80 | B:- | R4:again[6] | R6:-"},
      {"a destination that starts refusing after a confirmation: everything held, an outage",
       "B R1 E2 X B E3 X B E2 X B R2",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | E3:destination again[2] | "
       "X:failed/40 +outage | B:- | E2:destination - | X:failed/80 | B:- | R2:- -outage"},
      {"refusals from the first answer on: never given up, one outage until a confirmation",
       "b E1 X b E1 X B E1 X B R1",
       "b:- | E1:aside | X:refused/20 | b:again[1] | E1:destination - | X:failed/40 +outage | "
       "B:- | E1:destination - | X:failed/80 | B:- | R1:- -outage"},
      {"a broker that confirms one message and closes: the pause doubles until a session stays up",
       "B R1 X B R2 X B R3 X B R4 X B R5 X B R6 L B R7 X",
       "B:- | R1:- | X:lost/20 | B:- | R2:- | X:lost/40 | B:- | R3:- | X:lost/80 | B:- | R4:- | "
       "X:lost/160 | B:- | R5:- | X:lost/200 | B:- | R6:- | L:lost/0 | B:- | R7:- | X:lost/20"},
      {"connects that fail: an outage, pauses doubling to the longest; a login with nothing held "
       "ends it",
       "F F F F F F b", "F:20 +outage | F:40 | F:80 | F:160 | F:200 | F:200 | b:- -outage"},
      {"an outage with only a message set aside held ends at the login that offers it again",
       "B R1 E2 X F F b R2",
       "B:- | R1:- | E2:aside | X:refused/20 | F:40 +outage | F:80 | b:again[2] -outage | R2:-"},
      {"a session that ends without a confirmation is a failed attempt, even a long one",
       "B L B X", "B:- | L:failed/0 +outage | B:- | X:failed/20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.script), c.expected);
  }
}

TEST(DeliveryRule, FailedAttemptsAreCountedPerOutage) {
  DeliveryRule rule(kFirst, kLongest);
  rule.connectFailed();
  rule.connectFailed();
  EXPECT_EQ(rule.failedAttempts(), 2);
  rule.sessionBegan({}, false);
  EXPECT_FALSE(rule.outage());
  rule.connectFailed();
  EXPECT_EQ(rule.failedAttempts(), 1);
}

}  // namespace
}  // namespace lumo::messaging
