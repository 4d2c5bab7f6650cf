#include <gtest/gtest.h>

#include <string>

#include "platform/runtime/Operator.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using FLQ::testing::OperatorHarness;

// Reads every constant it is given as a text, as the database operators read theirs.
class ReadsTexts : public FLQ::Operator {
 public:
  explicit ReadsTexts(FLQ::OperatorContext& c) : Operator(c) {
    for (const auto& constant : c.constants()) getRTC<FLQ::rstring>(constant.first);
  }
};

// The thrown text, or "" when construction succeeded.
std::string refusal(const std::string& name, const std::string& value) {
  try {
    OperatorHarness::of<ReadsTexts>({.name = "db", .constants = {{name, value}}});
  } catch (const FLQ::FLQRuntimeOperatorException& e) {
    return e.what();
  }
  return "";
}

TEST(SecretConstant, NamesHoldingPasswordInAnyCase) {
  for (const char* name :
       {"dbPassword", "password", "DBPASSWORD", "dbPasswordFile", "adminPassWord"}) {
    EXPECT_TRUE(FLQ::isSecretRTC(name)) << name;
  }
  for (const char* name : {"dbUser", "passwd", "dbHost", ""}) {
    EXPECT_FALSE(FLQ::isSecretRTC(name)) << name;
  }
}

// A password that starts with a quote is read as a literal; when that literal does not parse, the
// error names the operator and the constant but shows nothing of the value.
TEST(SecretConstant, ParseErrorOfASecretNeverShowsTheValue) {
  const char* values[] = {
      "\"abc",         // unterminated
      "\"a\\qbcd\"",   // unknown escape
      "\"ab\\x4\"",    // short \x escape
      "\"abcd\"efgh",  // text after the literal
      "\"hunter2\\",   // unterminated escape
  };
  for (const char* value : values) {
    SCOPED_TRACE(value);
    const std::string text = refusal("dbPassword", value);
    EXPECT_EQ(text,
              "db: runtime constant 'dbPassword' is not a valid rstring (its value is not shown)");
    // Not even a piece of it: the column or the escape of the parse error would tell of it.
    EXPECT_EQ(text.find("ab"), std::string::npos);
    EXPECT_EQ(text.find("hunter"), std::string::npos);
  }
}

TEST(SecretConstant, OtherConstantsStillQuoteTheirValue) {
  const std::string text = refusal("dbUser", "\"abc");
  EXPECT_NE(text.find("runtime constant 'dbUser' is not a valid rstring: "), std::string::npos)
      << text;
  EXPECT_NE(text.find("'\"abc'"), std::string::npos) << text;
}

TEST(SecretConstant, WellFormedSecretsAreRead) {
  EXPECT_EQ(refusal("dbPassword", "\"quoted \\\"one\\\"\""), "");
  EXPECT_EQ(refusal("dbPassword", "plain\"text"), "");
}

}  // namespace
