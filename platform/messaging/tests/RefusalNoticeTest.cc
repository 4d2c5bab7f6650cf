// When refusals of messages set aside are said: the first of a run with its reason, the rest as a
// count at most once a minute.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "platform/messaging/RefusalNotice.h"

namespace lumo::messaging {
namespace {

// A script of events at seconds since the start: "r@S" a refusal, "d@S" a look at what is due.
// Answers: for r "said+N" (said, N before it not said) or "counted"; for d the count due.
std::string run(const std::string& script) {
  RefusalNotice notice;
  std::istringstream in(script);
  std::string out, step;
  while (in >> step) {
    const RefusalNotice::TimePoint at{std::chrono::seconds(std::stoi(step.substr(2)))};
    std::string answer;
    if (step[0] == 'r') {
      const auto unsaid = notice.refused(at);
      answer = unsaid ? "said+" + std::to_string(*unsaid) : "counted";
    } else {
      answer = std::to_string(notice.due(at));
    }
    out += (out.empty() ? "" : " ") + answer;
  }
  return out;
}

TEST(RefusalNotice, SaysTheFirstOfARunThenACountAtMostOnceAMinute) {
  struct Case {
    const char* name;
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"the first refusal is said", "d@0 r@1 d@2", "0 said+0 0"},
      {"refusals within the minute are counted, said as a count a minute after the line",
       "r@0 r@10 r@20 d@59 d@60 d@61", "said+0 counted counted 0 2 0"},
      {"a run that goes on: one count a minute", "r@0 r@30 d@60 r@70 d@100 r@110 d@120",
       "said+0 counted 1 counted 0 counted 2"},
      {"a refusal after a quiet minute begins a run, with the count not yet said",
       "r@0 r@5 r@100 d@101", "said+0 counted said+1 0"},
      {"refusals far apart are each said", "r@0 r@60 r@200", "said+0 said+0 said+0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run(c.script), c.expected);
  }
}

}  // namespace
}  // namespace lumo::messaging
