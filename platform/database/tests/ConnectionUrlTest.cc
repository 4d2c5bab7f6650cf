/*
 * Checks ConnectionUrl::parse against a table of URLs. Each case says whether parsing succeeds
 * and, if it does, which host, port, database and schema come out.
 */
#include <gtest/gtest.h>

#include "platform/database/ConnectionUrl.h"

namespace lumo::database {
namespace {

TEST(ConnectionUrl, ParsesTheUrlsTheOperatorsBuild) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    const char* port;
    const char* database;
    const char* schema;
  };
  // Per the cases, a host may itself hold colons ("::1"), and a database keeps the colons before
  // ":currentSchema=" ("d:x"). Parsing fails on another scheme, a missing port, a missing "/", or
  // a schema part without its closing ";".
  const Case cases[] = {
      {"jdbc:zenbase://db.local:5432/lumo:currentSchema=feed;", true, "db.local", "5432", "lumo",
       "feed"},
      {"jdbc:zenbase://::1:5432/lumo:currentSchema=feed;", true, "::1", "5432", "lumo", "feed"},
      {"jdbc:zenbase://:/:currentSchema=;", true, "", "", "", ""},
      {"jdbc:zenbase://h:1/d", true, "h", "1", "d", ""},  // the schema-less form
      {"jdbc:zenbase://h:1/d:x:currentSchema=s;", true, "h", "1", "d:x", "s"},
      {"jdbc:other://h:1/d:currentSchema=s;", false, "", "", "", ""},
      {"jdbc:zenbase://h1/d:currentSchema=s;", false, "", "", "", ""},
      {"jdbc:zenbase://h:1:currentSchema=s;", false, "", "", "", ""},
      {"jdbc:zenbase://h:1/d:currentSchema=s", false, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    auto url = ConnectionUrl::parse(c.url);
    // ASSERT stops the case on a mismatch before `url` is dereferenced below.
    ASSERT_EQ(url.has_value(), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(url->host, c.host);
    EXPECT_EQ(url->port, c.port);
    EXPECT_EQ(url->database, c.database);
    EXPECT_EQ(url->schema, c.schema);
  }
}

}  // namespace
}  // namespace lumo::database
