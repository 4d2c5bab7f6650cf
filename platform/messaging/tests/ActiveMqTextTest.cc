// Text for ActiveMQ's JMS consumers: characters beyond U+FFFF become surrogate pairs, nothing else
// changes.
#include <gtest/gtest.h>

#include "platform/messaging/ActiveMqText.h"

namespace lumo::messaging {
namespace {

TEST(ActiveMqTextTest, OnlyCharactersBeyondTheBasicPlaneChange) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  } cases[] = {
      {"ascii and xml", "<a b=\"&amp;\">x</a>", "<a b=\"&amp;\">x</a>"},
      {"two and three octets", "Z\xc3\xbcrich \xe6\x9d\xb1", "Z\xc3\xbcrich \xe6\x9d\xb1"},
      // U+1F68C BUS: surrogates D83D DE8C
      {"bus",
       "a\xf0\x9f\x9a\x8c"
       "b",
       "a\xed\xa0\xbd\xed\xba\x8c"
       "b"},
      // U+10000 and U+10FFFF, the ends of the range
      {"first", "\xf0\x90\x80\x80", "\xed\xa0\x80\xed\xb0\x80"},
      {"last", "\xf4\x8f\xbf\xbf", "\xed\xaf\xbf\xed\xbf\xbf"},
      {"truncated sequence kept", "x\xf0\x9f\x9a", "x\xf0\x9f\x9a"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(toActiveMqText(c.in), c.out);
  }
}

}  // namespace
}  // namespace lumo::messaging
