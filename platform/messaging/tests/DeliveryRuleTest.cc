// The sender's rule for the broker's answers, tried on sequences of answers without a socket.
//
// A script is a list of events, each answered by the rule:
//   B  a session begins with other messages held      b  one begins with nothing else to send
//   Rn the broker confirms message n                  En it refuses message n
//   X  the session ends 1 ms after it began           L  it ends after the longest pause
//   x, l  the same, with nothing but messages set aside left to send
//   F  a connect fails
// The script's harness keeps which messages are set aside, as the sender's buffer does: a refusal
// not given up sets one aside, a confirmation offers all of them again, a session with nothing
// else to send the one the rule picks.
// The answers: "again[ids]" (messages set aside, to be offered again now) or "-"; "aside",
// "given-up/N" (at its Nth refusal), "destination"; for X and L "refused", "lost" or "failed" and
// the pause in ms; for F the pause. "+outage" and "-outage" mark where an outage begins and ends.
#include <gtest/gtest.h>

#include <set>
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
  std::set<std::uint64_t> aside;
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
      case 'b': {
        began = now;
        const auto offered = rule.sessionBegan(
            now, what == 'B', std::vector<std::uint64_t>(aside.begin(), aside.end()));
        if (offered) aside.erase(*offered);
        answer = offered ? ids({*offered}) : "-";
        break;
      }
      case 'R':
        rule.confirmed(n);
        answer = ids(std::vector<std::uint64_t>(aside.begin(), aside.end()));
        aside.clear();
        break;
      case 'E': {
        const DeliveryRule::Refusal r = rule.refused(n);
        if (r.verdict != DeliveryRule::Verdict::kGivenUp) aside.insert(n);
        answer = r.verdict == DeliveryRule::Verdict::kSetAside ? "aside"
                 : r.verdict == DeliveryRule::Verdict::kGivenUp
                     ? "given-up/" + std::to_string(r.times)
                     : "destination";
        break;
      }
      case 'X':
      case 'L':
      case 'x':
      case 'l': {
        now = what == 'X' || what == 'x' ? began + Millis(1) : began + kLongest;
        const DeliveryRule::SessionEnd end = rule.sessionEnded(now, what == 'X' || what == 'L');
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
      {"a lone refused message is offered again after the pause, also after a long session",
       "B R1 E2 l b R2", "B:- | R1:- | E2:aside | l:refused/20 | b:again[2] | R2:-"},
      {"a lone message refused twice at once is held, an outage, until it is taken",
       "B R1 E2 l b E2 x b R2",
       "B:- | R1:- | E2:aside | l:refused/20 | b:again[2] | E2:destination | x:failed/40 +outage | "
       "b:again[2] | R2:- -outage"},
      {"a message refused every time is given up once another was confirmed, the others go on",
       "B R1 E2 X B R3 E2 X B R4",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | R3:again[2] | E2:given-up/2 | X:refused/40 | "
       "B:- | R4:-"},
      {"each even message refused once, every later copy confirmed: nothing given up",
       "B R1 E2 X B R3 E4 X B R2 R5 E6 X B R4 R6",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | R3:again[2] | E4:aside | X:refused/40 | "
       "B:- | R2:again[4] | R5:- | E6:aside | X:refused/80 | B:- | R4:again[6] | R6:-"},
      {"a destination that starts refusing after a confirmation: an outage, the refused wait aside "
       "while the others are offered",
       "B R1 E2 X B E3 X B E4 X B R5",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | E3:destination | X:failed/40 +outage | "
       "B:- | E4:destination | X:failed/80 | B:- | R5:again[2,3,4] -outage"},
      {"a poison first and alone: held in an outage the logins do not end, given up once another "
       "message is taken",
       "b E1 x b E1 x b E1 x B R2 E1 X B R3",
       "b:- | E1:aside | x:refused/20 | b:again[1] | E1:destination | x:failed/40 +outage | "
       "b:again[1] | E1:destination | x:failed/80 | B:- | R2:again[1] -outage | E1:given-up/4 | "
       "X:refused/160 | B:- | R3:-"},
      {"a poison at the head of a stored backlog: the messages after it go first",
       "B E1 X B R2 R3 E1 x b",
       "B:- | E1:aside | X:refused/20 | B:- | R2:again[1] | R3:- | E1:given-up/2 | x:refused/40 | "
       "b:-"},
      {"two poisons among taken messages: each given up once another was taken, never before",
       "B R1 E2 X B E3 X B R4 R5 E2 X B E3 x b E3 x B R6 E3 X",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | E3:destination | X:failed/40 +outage | "
       "B:- | R4:again[2,3] -outage | R5:- | E2:given-up/2 | X:refused/80 | B:- | "
       "E3:destination | x:failed/160 +outage | b:again[3] | E3:destination | x:failed/200 | "
       "B:- | R6:again[3] -outage | E3:given-up/4 | X:refused/200"},
      {"a poison and a refusal that passes beside it: the one refused longest ago is offered "
       "alone, the other is taken, the poison given up",
       "B R1 E2 X B E3 x b E2 x b R3 E2 x",
       "B:- | R1:- | E2:aside | X:refused/20 | B:- | E3:destination | x:failed/40 +outage | "
       "b:again[2] | E2:destination | x:failed/80 | b:again[3] | R3:again[2] -outage | "
       "E2:given-up/3 | x:refused/160"},
      {"a broker that confirms one message and closes: the pause doubles until a session stays up",
       "B R1 X B R2 X B R3 X B R4 X B R5 X B R6 L B R7 X",
       "B:- | R1:- | X:lost/20 | B:- | R2:- | X:lost/40 | B:- | R3:- | X:lost/80 | B:- | R4:- | "
       "X:lost/160 | B:- | R5:- | X:lost/200 | B:- | R6:- | L:lost/0 | B:- | R7:- | X:lost/20"},
      {"connects that fail: an outage, pauses doubling to the longest; a login with nothing held "
       "ends it",
       "F F F F F F b", "F:20 +outage | F:40 | F:80 | F:160 | F:200 | F:200 | b:- -outage"},
      {"an outage of failed connects with only a message set aside held ends when it is taken",
       "B R1 E2 x F F b R2",
       "B:- | R1:- | E2:aside | x:refused/20 | F:40 +outage | F:80 | b:again[2] | R2:- -outage"},
      {"an outage of failed connects is not over at the login that offers a message set aside, "
       "which is refused again: one outage, no end and new start in the same moment",
       "B R1 E2 x F F b E2 x",
       "B:- | R1:- | E2:aside | x:refused/20 | F:40 +outage | F:80 | b:again[2] | E2:destination | "
       "x:failed/160"},
      {"a session that ends without a confirmation is a failed attempt, even a long one", "B L B X",
       "B:- | L:failed/0 +outage | B:- | X:failed/20"},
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
  rule.sessionBegan({}, false, {});
  EXPECT_FALSE(rule.outage());
  rule.connectFailed();
  EXPECT_EQ(rule.failedAttempts(), 1);
}

}  // namespace
}  // namespace lumo::messaging
