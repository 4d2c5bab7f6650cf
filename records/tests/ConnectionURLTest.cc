/*
 * Checks that getConnectionURL drops host, port, database and schema verbatim into the fixed
 * jdbc:zenbase template, with no validation, trimming, bracketing or escaping.
 */
#include <gtest/gtest.h>

#include "records/ConnectionURL.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::getConnectionURL;

TEST(ConnectionURL, ConcatenatesThePiecesUnchanged) {
  struct Case {
    const char* name;
    const char* host;
    const char* port;
    const char* database;
    const char* schema;
    const char* expected;
  };
  // Includes empty pieces, an IPv6 host without brackets whose colons run straight into the port
  // separator, and ';', ':' and '=' inside pieces. Each of these is expected back exactly as
  // passed.
  const Case cases[] = {
      {"ordinary", "db.example", "5432", "lumo", "transit",
       "jdbc:zenbase://db.example:5432/lumo:currentSchema=transit;"},
      {"all empty", "", "", "", "", "jdbc:zenbase://:/:currentSchema=;"},
      {"empty schema", "h", "1", "d", "", "jdbc:zenbase://h:1/d:currentSchema=;"},
      {"IPv6 host without brackets", "::1", "50000", "d", "s",
       "jdbc:zenbase://::1:50000/d:currentSchema=s;"},
      {"separators kept", "h", "p", "a;b:c", "x;y=z",
       "jdbc:zenbase://h:p/a;b:c:currentSchema=x;y=z;"},
      {"non-numeric port and blanks kept", " h ", "port", "d", "s",
       "jdbc:zenbase:// h :port/d:currentSchema=s;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getConnectionURL(c.host, c.port, c.database, c.schema), c.expected);
  }
}

}  // namespace
