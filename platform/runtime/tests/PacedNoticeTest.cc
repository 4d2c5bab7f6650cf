// When a repeated fault is said: the first of a run at once, the rest as a count at most once a
// minute, what is left when the run is closed.
#include "platform/runtime/PacedNotice.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace FLQ {
namespace {

// A script of steps at seconds since the start: "a@S" one occurrence, "aN@S" N at once, "d@S" a
// look at what is due, "c" close. Answers: "-" for no line, else "count/total" with "!" for the
// run's first line and "+Ss" for the seconds since the previous line.
std::string run(const std::string& script) {
  PacedNotice notice;
  std::istringstream in(script);
  std::string out, step;
  while (in >> step) {
    std::optional<PacedNotice::Line> line;
    if (step == "c") {
      line = notice.close();
    } else {
      const std::size_t at = step.find('@');
      const PacedNotice::Nanos now = std::chrono::seconds(std::stoll(step.substr(at + 1)));
      if (step[0] == 'a') {
        line = notice.add(now, at > 1 ? std::stoull(step.substr(1, at - 1)) : 1);
      } else {
        line = notice.due(now);
      }
    }
    std::string answer = "-";
    if (line) {
      answer = std::to_string(line->count) + "/" + std::to_string(line->total) +
               (line->first ? "!" : "") +
               (line->since.count() > 0
                    ? "+" + std::to_string(line->since.count() / 1'000'000'000) + "s"
                    : "");
    }
    out += (out.empty() ? "" : " ") + answer;
  }
  return out;
}

TEST(PacedNotice, SaysTheFirstOfARunThenACountAtMostOnceAMinute) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"the first is said at once, nothing is due before it", "d@0 a@1 d@2", "- 1/1! -"},
      {"a whole batch at once is one first line", "a9941@0 c", "9941/9941! -"},
      {"within the minute: counted, due as a count a minute after the line",
       "a@0 a@10 a@20 d@59 d@60 d@61", "1/1! - - - 2/3+60s -"},
      {"an occurrence a minute after the line is said with the count since it",
       "a@0 a@1 a@59 a@60 a@61", "1/1! - - 3/4+60s -"},
      {"one alone after a quiet minute is said alone", "a@0 a@100", "1/1! 1/2+100s"},
      {"a run that goes on: one count a minute", "a@0 a@30 d@60 a@70 d@100 a@110 d@120",
       "1/1! - 1/2+60s - - - 2/4+60s"},
      {"close says what was not said, then a new run starts", "a@0 a@1 a1000@59 c a@62 c",
       "1/1! - - 1001/1002 1/1! -"},
      {"close after everything was said says nothing", "a@0 c c", "1/1! - -"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.script), c.expected);
  }
}

}  // namespace
}  // namespace FLQ
