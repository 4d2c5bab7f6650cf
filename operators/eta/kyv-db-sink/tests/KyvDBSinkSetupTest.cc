// KyvDBSink without a database write: its URL, its parameter table and set-up with the window
// description, the order in which bad settings fail construction, the refusal of unusable URLs,
// and the routing message's XML read back by an independent parser (expat).
#include <expat.h>
#include <gtest/gtest.h>

#include <map>

#include "operators/eta/kyv-db-sink/ConnectionNoSchemaURL.h"
#include "operators/eta/kyv-db-sink/KyvDBSink.h"
#include "operators/eta/kyv-db-sink/RoutingMessageXml.h"
#include "platform/database/testing/Backends.h"
#include "platform/runtime/testing/OperatorHarness.h"

namespace {

using com::orvik::qrl::pendar::lumo::main::DenormalizedForecast;
using com::orvik::qrl::pendar::lumo::main::getConnectionNoSchemaURL;
using com::orvik::qrl::pendar::lumo::main::StopEta;
using FLQ::testing::OperatorHarness;

// Builds harness options from a complete standard description. Tests pass overrides, or kAbsent to
// remove a setting, and each test gets its own temporary data directory.
class KyvDBSinkSetupTest : public ::testing::Test {
 protected:
  // A value no real setting takes, so removal can be marked without clashing with an empty value,
  // which some tests need.
  static constexpr const char* kAbsent =
      "\x01"
      "absent";  // an extra setting's value: remove it
  FLQ::testing::HarnessOptions options(std::map<std::string, std::string> extra = {}) {
    std::map<std::string, std::string> c = {{"dbHost", "db.example"},  {"dbPort", "5432"},
                                            {"dbName", "kyv"},         {"dbSchema", "ops"},
                                            {"dbUser", "lumo"},        {"dbPassword", "pw-§1"},
                                            {"dbPoolMaxSize", "2"},    {"kyvDbTraceLevel", "info"},
                                            {"kyvWindowValueA", "50"}, {"kyvWindowValueB", "5"}};
    // Overrides apply after the defaults: kAbsent erases the key, and any other value replaces or
    // adds it.
    for (auto& [k, v] : extra) {
      if (v == kAbsent) {
        c.erase(k);
      } else {
        c[k] = v;
      }
    }
    return {.name = "KyvDBSink",
            .constants = c,
            .inputs = 1,
            .outputs = 1,
            .dataDirectory = dir_.path()};
  }
  lumo::database::testing::TempDir dir_;
};

// The empty and space-padded cases pin that nothing is trimmed or rejected.
TEST(ConnectionNoSchemaURLTest, PiecesJoinedUnchanged) {
  struct Case {
    std::string host, port, database, expected;
  };
  for (const Case& c :
       std::vector<Case>{{"H", "P", "D", "jdbc:zenbase://H:P/D"},
                         {"", "", "", "jdbc:zenbase://:/"},
                         {" db host ", "5432", "my db ", "jdbc:zenbase:// db host :5432/my db "}}) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(getConnectionNoSchemaURL(c.host, c.port, c.database), c.expected);
  }
}

// Checks the table's order and redaction. It then checks that the set-up repeats the table between
// "[kind]" and the input-port entry and ends with the six window values.
TEST_F(KyvDBSinkSetupTest, ParameterTableAndSetUpWithTheWindowLast) {
  auto h = OperatorHarness::of<KyvDBSink>(options());
  auto& op = static_cast<KyvDBSink&>(h->op());
  std::vector<std::string> names;
  for (const auto& e : op.getParameters().entries()) names.push_back(e.name);
  std::vector<std::string> expected = {"className", "vmArg", "vmArg", "vmArg"};
  expected.insert(expected.end(), 9, "classLibrary");
  for (const char* n : {"connectionURL", "userName", "password", "db_pool_max_size", "trace_level"})
    expected.push_back(n);
  EXPECT_EQ(names, expected);
  const std::string text = op.getParameters().toText();
  // The standard form appends the schema to the URL as ":currentSchema=ops;" after the database
  // name.
  EXPECT_NE(text.find("connectionURL=\"jdbc:zenbase://db.example:5432/kyv:currentSchema=ops;\", "
                      "userName=\"lumo\", "
                      "password=********, db_pool_max_size=2, trace_level=\"info\""),
            std::string::npos)
      << text;
  // The clear password must not appear anywhere in the text form.
  EXPECT_EQ(text.find("pw-§1"), std::string::npos);

  const auto& setup = op.getSetup().entries();
  // One "[kind]", the 18 table entries, one input-port entry and six window entries.
  ASSERT_EQ(setup.size(), 1 + expected.size() + 1 + 6);
  EXPECT_EQ(setup[0].name, "[kind]");
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(setup[i + 1].name, expected[i]);
  // Index 1 + 15 is the password: 13 class entries come first, then connectionURL, userName and
  // password.
  EXPECT_EQ(std::get<std::string>(setup[1 + 15].value), "pw-§1");  // the class needs it
  EXPECT_EQ(setup[1 + expected.size()].name, "[inputPortLogic].0");
  std::vector<FLQ::int32> window;
  for (std::size_t i = setup.size() - 6; i < setup.size(); ++i) {
    EXPECT_EQ(setup[i].name, "[window].0");
    window.push_back(std::get<FLQ::int32>(setup[i].value));
  }
  // 50 and 5 are kyvWindowValueA and kyvWindowValueB from options().
  EXPECT_EQ(window, (std::vector<FLQ::int32>{2, 0, 1, 50, 2, 5}));
}

// The settings of every database operator, with the schema in the URL; the older kyvDb* names
// still taken where the standard one is absent; a description of the older form (no dbSchema)
// keeps its schema-less URL.
TEST_F(KyvDBSinkSetupTest, StandardDatabaseSettingsWinOverTheOlderNames) {
  // Removes every standard setting, dbSchema included, and supplies the older names. with() adds
  // these under a case's own settings, and since emplace keeps a key already present, the case's
  // values win.
  const std::map<std::string, std::string> older = {
      {"dbHost", kAbsent},        {"dbPort", kAbsent},       {"dbName", kAbsent},
      {"dbSchema", kAbsent},      {"dbUser", kAbsent},       {"dbPassword", kAbsent},
      {"dbPoolMaxSize", kAbsent}, {"kyvDbHost", "old.host"}, {"kyvDbPort", "6000"},
      {"kyvDbName", "oldkyv"},    {"kyvDbUser", "old"},      {"kyvDbPassword", "old-pw"},
      {"kyvDbPoolMaxSize", "3"}};
  auto with = [&](std::map<std::string, std::string> extra) {
    for (const auto& [k, v] : older) extra.emplace(k, v);
    return extra;
  };
  struct Case {
    std::string name;
    std::map<std::string, std::string> settings;
    std::string table;  // in the parameter table's text
  };
  // In "both" every standard value appears despite the older names. In "one standard" dbPort is
  // used, but the host is still given only under its older name, so the URL stays without a
  // schema.
  const std::vector<Case> cases = {
      {"standard",
       {},
       "connectionURL=\"jdbc:zenbase://db.example:5432/kyv:currentSchema=ops;\", "
       "userName=\"lumo\", "
       "password=********, db_pool_max_size=2,"},
      {"older form", with({}),
       "connectionURL=\"jdbc:zenbase://old.host:6000/oldkyv\", userName=\"old\", "
       "password=********, db_pool_max_size=3,"},
      {"older form with a schema", with({{"dbSchema", "ops"}}),
       "connectionURL=\"jdbc:zenbase://old.host:6000/oldkyv:currentSchema=ops;\""},
      {"both: the standard ones win",
       {{"kyvDbHost", "old.host"},
        {"kyvDbPort", "6000"},
        {"kyvDbName", "oldkyv"},
        {"kyvDbUser", "old"},
        {"kyvDbPoolMaxSize", "3"}},
       "connectionURL=\"jdbc:zenbase://db.example:5432/kyv:currentSchema=ops;\", "
       "userName=\"lumo\", "
       "password=********, db_pool_max_size=2,"},
      {"one standard, the rest older", with({{"dbPort", "7000"}}),
       "connectionURL=\"jdbc:zenbase://old.host:7000/oldkyv\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto h = OperatorHarness::of<KyvDBSink>(options(c.settings));
    const std::string text = static_cast<KyvDBSink&>(h->op()).getParameters().toText();
    EXPECT_NE(text.find(c.table), std::string::npos) << text;
  }
}

// Without its schema, as every database operator, the standard form does not start.
TEST_F(KyvDBSinkSetupTest, StandardFormWithoutASchemaFailsNamingIt) {
  // Without kyvDbHost this is the standard form, so dbSchema is read and its absence fails
  // construction.
  try {
    OperatorHarness::of<KyvDBSink>(options({{"dbSchema", kAbsent}}));
    ADD_FAILURE() << "constructed";
  } catch (const FLQ::FLQRuntimeException& e) {
    EXPECT_NE(std::string(e.what()).find("dbSchema"), std::string::npos) << e.what();
  }
}

// The pool size is read before the window values: with both bad, the pool size is named; the
// window's bad value only once the pool size is good.
TEST_F(KyvDBSinkSetupTest, BadPoolSizeFailsBeforeTheSetUpAndBadWindowValueDuringIt) {
  // Returns the failure's text, or "" when construction succeeds, which makes every find below
  // fail.
  auto failure = [&](std::map<std::string, std::string> extra) -> std::string {
    try {
      OperatorHarness::of<KyvDBSink>(options(std::move(extra)));
    } catch (const FLQ::FLQRuntimeException& e) {
      return e.what();
    }
    return "";
  };
  // With both bad, the pool size's value must be the one named.
  const std::string both = failure({{"dbPoolMaxSize", "two"}, {"kyvWindowValueB", "ten"}});
  EXPECT_NE(both.find("QDVMR5057E"), std::string::npos) << both;
  EXPECT_NE(both.find("two"), std::string::npos) << both;
  const std::string window = failure({{"kyvWindowValueB", "ten"}});
  EXPECT_NE(window.find("QDVMR5057E"), std::string::npos) << window;
  EXPECT_NE(window.find("ten"), std::string::npos) << window;
  // Both parse as int32 but fall below the minimum of 1.
  for (const char* bad : {"0", "-3"}) {
    SCOPED_TRACE(bad);
    EXPECT_NE(failure({{"kyvWindowValueA", bad}}).find("not a whole number from 1 to 2147483647"),
              std::string::npos);
  }
}

// Only the unparsable case runs on the default backend. The others select postgresql because the
// host, database and port checks run only there.
TEST_F(KyvDBSinkSetupTest, UnusableUrlsAreRefusedNamingTheOperator) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> settings;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {"unparsable", {{"dbHost", "a/b"}}, "cannot be used"},
      {"empty host", {{"dbHost", ""}, {"dbBackend", "postgresql"}}, "empty host"},
      {"empty database", {{"dbName", ""}, {"dbBackend", "postgresql"}}, "empty database"},
      {"port not a number", {{"dbPort", "54x2"}, {"dbBackend", "postgresql"}}, "'54x2'"},
      {"port out of range", {{"dbPort", "70000"}, {"dbBackend", "postgresql"}}, "'70000'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      OperatorHarness::of<KyvDBSink>(options(c.settings));
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeException& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("KyvDBSink"), std::string::npos) << what;
      EXPECT_NE(what.find(c.fragment), std::string::npos) << what;
      // No failure text may carry the password.
      EXPECT_EQ(what.find("pw-§1"), std::string::npos) << what;
    }
  }
}

// Every <stop ref> and <routingMessage vehicle> as expat reads them back.
struct Parsed {
  std::vector<std::string> stop_refs;
  std::string vehicle, record_time, arrival;
  // expat passes attributes as a null-terminated array of name and value pairs, hence the step of
  // 2.
  static void start(void* data, const XML_Char* name, const XML_Char** attrs) {
    auto* p = static_cast<Parsed*>(data);
    for (int i = 0; attrs[i]; i += 2) {
      const std::string key = attrs[i], value = attrs[i + 1];
      if (std::string(name) == "stop" && key == "ref") p->stop_refs.push_back(value);
      if (std::string(name) == "stop" && key == "arrival") p->arrival = value;
      if (std::string(name) == "routingMessage" && key == "vehicle") p->vehicle = value;
      if (std::string(name) == "position" && key == "recordTime") p->record_time = value;
    }
  }
};

// The vehicle mixes an apostrophe, a non-ASCII letter, > and a control byte; the stop refs carry
// the other escaped characters and "]]>".
TEST(RoutingMessageXmlTest, EveryTextEscapedAndReadBackByExpat) {
  DenormalizedForecast f;
  f.vehicle = FLQ::ustring("bus 'Ö'>\x01");
  f.datedVehicleJourneyRef = "J&1";
  // 250999999 ns must be truncated to 250 ms.
  f.recordTime = FLQ::timestamp(1765704605, 250999999);
  for (const char* ref : {"<&\"", "a\tb\nc", "]]>"}) {
    StopEta s;
    s.stop = FLQ::ustring(ref);
    s.seq = 1;
    s.arrive = FLQ::timestamp(0, 0);
    f.eta.push_back(s);
  }
  const std::string xml = kyv::routingMessageXml(f);
  Parsed parsed;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &parsed);
  XML_SetStartElementHandler(parser, &Parsed::start);
  // The final argument 1 marks this as the whole document, so an unclosed element fails too.
  const bool ok = XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), 1) == XML_STATUS_OK;
  EXPECT_TRUE(ok) << XML_ErrorString(XML_GetErrorCode(parser)) << "\n" << xml;
  XML_ParserFree(parser);
  EXPECT_EQ(parsed.stop_refs, (std::vector<std::string>{"<&\"", "a\tb\nc", "]]>"}));
  // The control byte reads back as U+FFFD; the apostrophe, the letter and > come back unchanged.
  EXPECT_EQ(parsed.vehicle, "bus 'Ö'>\xEF\xBF\xBD");
  EXPECT_EQ(parsed.record_time, "2025-12-14T09:30:05.250Z");
  // Time zero checks the conversion and the zero-padded milliseconds.
  EXPECT_EQ(parsed.arrival, "1970-01-01T00:00:00.000Z");
}

}  // namespace
