/*
 * Checks trim, which strips the given characters from both ends but never inside, and regexMatch,
 * which returns the whole match followed by each group (an empty string for a group that took no
 * part) or an empty list when nothing matches; a malformed pattern throws.
 */
#include <gtest/gtest.h>

#include "platform/runtime/Errors.h"
#include "platform/runtime/toolkit/StringFunctions.h"

namespace {

using FLQ::Functions::String::regexMatch;
using FLQ::Functions::String::trim;

TEST(Trim, RemovesTheGivenCharactersAtBothEndsOnly) {
  struct Case {
    const char* text;
    const char* chars;
    const char* expected;
  };
  const Case cases[] = {
      {"  -  ", " ", "-"}, {"\t x y \n", " \t\n", "x y"}, {"", " ", ""},       {"   ", " ", ""},
      {"abc", "", "abc"},  {"xxaxx", "x", "a"},           {"a b", " ", "a b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim(c.text, c.chars), c.expected);
  }
}

TEST(RegexMatch, ReturnsTheMatchAndItsGroupsOrNothing) {
  EXPECT_EQ(regexMatch("2013-05-06", "^([0-9]{4})-([0-9]{2})-[0-9]{2}$"),
            (FLQ::list<FLQ::rstring>{"2013-05-06", "2013", "05"}));
  // Unanchored: the pattern may match inside the text.
  EXPECT_EQ(regexMatch("x12y", "[0-9]+"), (FLQ::list<FLQ::rstring>{"12"}));
  EXPECT_EQ(regexMatch("ab", "a(x)?b"), (FLQ::list<FLQ::rstring>{"ab", ""}));
  EXPECT_TRUE(regexMatch("2013-5-06", "^[0-9]{4}-[0-9]{2}-[0-9]{2}$").empty());
  EXPECT_TRUE(regexMatch("", "^a$").empty());
  EXPECT_THROW(regexMatch("a", "(unclosed"), FLQ::FLQRuntimeInvalidArgumentException);
}

}  // namespace
