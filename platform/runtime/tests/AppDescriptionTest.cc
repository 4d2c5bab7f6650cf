/*
 * Checks the parser of application descriptions in YAML: the fields it reads, how "<<" merge keys
 * combine shared mappings, and the errors it raises. Error cases run each text through
 * parseAppDescription and need an AppDescriptionError whose what() contains the expected fragment,
 * which usually starts with the line; acceptance is itself a failure. The last test loads the
 * repository's main description from the source directory.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/runtime/AppDescription.h"

namespace {

TEST(AppDescription, ReadsProcessingElementsOperatorsAndStreams) {
  FLQ::AppDescription app = FLQ::parseAppDescription(R"(
name: demo
dataDirectory: out
log: {level: debug, trace: off}
processingElements:
  - name: a
    libraries: [runtime-sample]
    operators:
      - name: "ns::beacon"
        kind: Beacon
        constants: {type: "tuple<int64 value>", iterations: 3}
  - name: b
    operators:
      - {name: sink, kind: FileSink, inputs: 1, constants: {file: out.csv}}
streams:
  - {from: "ns::beacon.0", to: sink}
)");
  EXPECT_EQ(app.name, "demo");
  // The level names map to numbers: debug reads as 2, off as 0.
  EXPECT_EQ(app.log_level, 2);
  EXPECT_EQ(app.trace_level, 0);
  ASSERT_EQ(app.processing_elements.size(), 2u);
  EXPECT_EQ(app.processing_elements[0].libraries.at(0), "runtime-sample");
  EXPECT_EQ(app.processing_elements[0].operators.at(0).constants.at("iterations"), "3");
  EXPECT_EQ(app.processing_elements[1].operators.at(0).inputs, 1u);
  ASSERT_EQ(app.streams.size(), 1u);
  // The operator name holds "::", yet the stream end "ns::beacon.0" still yields that whole name.
  EXPECT_EQ(app.streams[0].from.op, "ns::beacon");
  // The end "sink" has no port suffix and gets port 0.
  EXPECT_EQ(app.streams[0].to.port, 0u);
}

// Settings shared through an anchor and merged with "<<" (the database settings of app/lumo.yaml):
// an operator's own entry wins, then the merged mappings in order, each with its own merges.
TEST(AppDescription, MergeKeysAddSharedConstantsUnderOwnOnes) {
  FLQ::AppDescription app = FLQ::parseAppDescription(R"(
processingElements:
  - name: a
    operators:
      - name: first
        kind: K
        constants:
          <<: &db
            host: localhost
            port: "5432"
          own: "1"
      - name: overriding
        kind: K
        constants: {<<: *db, port: "6543"}
      - name: listed
        kind: K
        constants:
          <<: [{port: "1", user: u}, *db, &nested {<<: *db, schema: s}]
)");
  const auto& ops = app.processing_elements.at(0).operators;
  using Constants = std::map<std::string, std::string>;
  EXPECT_EQ(ops.at(0).constants,
            (Constants{{"host", "localhost"}, {"port", "5432"}, {"own", "1"}}));
  EXPECT_EQ(ops.at(0).constant_lines.at("host"), 9);  // where the value is written
  // The operator's own port "6543" wins over the merged "5432".
  EXPECT_EQ(ops.at(1).constants, (Constants{{"host", "localhost"}, {"port", "6543"}}));
  // An alias reports the line where the anchored value is written, not where the alias is used.
  EXPECT_EQ(ops.at(1).constant_lines.at("host"), 9);
  // Merged in list order: port "1" of the first mapping wins over 5432 from *db, and the nested
  // mapping adds schema on top of its own merge of *db.
  EXPECT_EQ(ops.at(2).constants,
            (Constants{{"host", "localhost"}, {"port", "1"}, {"user", "u"}, {"schema", "s"}}));
}

TEST(AppDescription, MalformedDescriptionIsRefusedWithItsLine) {
  struct Case {
    const char* name;
    const char* text;
    const char* fragment;
  };
  const Case cases[] = {
      {"bad yaml", "processingElements:\n  - name: a\n    operators: [\n", "line 4"},
      {"unknown key", "processingElements: []\nstreamz: []\n", "line 2: unknown key 'streamz'"},
      {"operator without kind",
       "processingElements:\n  - name: a\n    operators:\n      - name: x\n", "line 4"},
      {"bad port", "processingElements: []\nstreams:\n  - {from: a.x, to: b}\n", "line 3"},
      {"bad level", "log: {level: loud}\nprocessingElements: []\n", "line 1: unknown level"},
      {"merge of a value",
       "processingElements:\n  - name: a\n    operators:\n      - name: x\n        kind: K\n"
       "        constants:\n          <<: text\n",
       "line 7: the merge key << must name a mapping"},
      {"mapping merged into itself",
       "processingElements:\n  - name: a\n    operators:\n      - name: x\n        kind: K\n"
       "        constants: &c\n          k: v\n          <<: *c\n",
       "a mapping merged into itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FLQ::parseAppDescription(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::AppDescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

// Descriptions that would cost the start without end, or that say one thing twice: each refused
// with its line before anything is built.
TEST(AppDescription, BoundlessOrAmbiguousDescriptionIsRefusedWithItsLine) {
  // Each level of the chain merges the one before twice: 2^22 mappings to walk for 1 KB of text.
  std::string chain =
      "processingElements:\n  - name: a\n    operators:\n      - name: x\n        kind: K\n"
      "        constants:\n          <<:\n            - &l0 {k0: v}\n";
  for (int i = 1; i <= 22; ++i) {
    const std::string before = "*l" + std::to_string(i - 1);
    chain += "            - &l" + std::to_string(i) + " {<<: [" + before + ", " + before + "], k" +
             std::to_string(i) + ": v}\n";
  }
  // Aliases of aliases in plain lists: 20 operators, each a list of 20 aliases of it, and so on.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= 6; ++i) {
    const std::string before = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // Separates items with ", " from the second on.
    for (int k = 0; k < 10; ++k) laughs += (k ? ", " : "") + before;
    laughs += "]\n";
  }
  const std::string op =
      "processingElements:\n  - name: a\n    operators:\n      - name: x\n        kind: K\n";
  struct Case {
    const char* name;
    std::string text;
    std::string fragment;
  };
  // Columns count from 1 by byte: in "name: Z\xfcrich" the seven bytes "name: Z" come first, so
  // the bad byte is at column 8; in the later line, eight spaces and "constants: {file: stra" take
  // 30 bytes, so 0xDF is at 31.
  const Case cases[] = {
      {"merge chain", chain,
       "line 21: the description's aliases (anchors and merge keys) expand to more than 100000 "
       "nodes"},
      {"aliases of aliases", laughs + "processingElements: []\n",
       "line 5: the description's aliases (anchors and merge keys) expand to more than 100000 "
       "nodes"},
      {"inputs beyond any kind", op + "        inputs: 4294967295\n",
       "line 6: inputs is 4294967295, more ports than an operator may have (at most 1024)"},
      {"outputs beyond any kind", op + "        outputs: 100000000\n",
       "line 6: outputs is 100000000, more ports than an operator may have (at most 1024)"},
      {"negative inputs", op + "        inputs: -1\n",
       "line 6: a port count must be a whole number in decimal digits, not '-1'"},
      {"hexadecimal inputs", op + "        inputs: 0x10\n",
       "line 6: a port count must be a whole number in decimal digits, not '0x10'"},
      {"hexadecimal metrics interval", "metricsIntervalSeconds: 0x10\n" + op,
       "line 1: metricsIntervalSeconds must be a number of seconds, 0 or more (0: only at "
       "shutdown), not '0x10'"},
      {"Latin-1", "name: Z\xfcrich\n" + op,
       "line 1: the description is not UTF-8: byte 0xFC at column 8 is no part of a UTF-8 "
       "character (save the file as UTF-8)"},
      {"Latin-1 on a later line",
       op + "        constants: {file: stra\xdf"
            "e.csv}\n",
       "line 6: the description is not UTF-8: byte 0xDF at column 31"},
      {"a lead byte without its continuation", op + "        constants: {file: \xc3.csv}\n",
       "line 6: the description is not UTF-8: byte 0xC3 at column 27"},
      {"stream port beyond any kind",
       "processingElements: []\nstreams:\n  - {from: a.4294967294, to: b}\n",
       "line 3: stream end 'a.4294967294' names port 4294967294; an operator has at most 1024 "
       "ports "
       "(0 to 1023)"},
      {"stream port past unsigned long",
       "processingElements: []\nstreams:\n  - {from: a, to: b.000123456789012345678901234567890}\n",
       "line 3: stream end 'b.000123456789012345678901234567890' names port "
       "123456789012345678901234567890;"},
      {"constant twice", op + "        constants: {port: \"55081\", port: \"1\"}\n",
       "line 6: key 'port' is given twice in one mapping, both on line 6"},
      {"top-level key twice", "dataDirectory: a\nprocessingElements: []\ndataDirectory: b\n",
       "line 3: key 'dataDirectory' is given twice in one mapping, at lines 1 and 3"},
      {"operator key twice", op + "        kind: L\n",
       "line 6: key 'kind' is given twice in one mapping, at lines 5 and 6"},
      {"shared constant twice",
       op + "        constants:\n          <<: &db\n            host: a\n            host: b\n",
       "line 9: key 'host' is given twice in one mapping, at lines 8 and 9"},
  };
  // Same check as the malformed cases: parsing must throw, and the message must contain the
  // fragment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      FLQ::parseAppDescription(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const FLQ::AppDescriptionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.fragment), std::string::npos) << e.what();
    }
  }
}

// The main job's description, which shares its database settings through an anchor, stays far
// within the bound of the aliases.
// Numbers are decimal: a leading 0 is no octal mark.
TEST(AppDescription, NumbersWithALeadingZeroAreDecimal) {
  // Read as decimal, 010 is 10 and 0010 is 10, where an octal reading would give 8.
  const FLQ::AppDescription app = FLQ::parseAppDescription(
      "metricsIntervalSeconds: 010\n"
      "processingElements:\n  - name: a\n    operators:\n"
      "      - {name: x, kind: K, inputs: 010, outputs: 0010}\n");
  EXPECT_EQ(app.metrics_interval_s, 10);
  EXPECT_EQ(app.processing_elements.at(0).operators.at(0).inputs, 10u);
  EXPECT_EQ(app.processing_elements.at(0).operators.at(0).outputs, 10u);
}

TEST(AppDescription, TheMainJobsDescriptionIsRead) {
  // The file is found through the source-directory macro; the test only requires that it loads and
  // has more than 20 processing elements.
  const FLQ::AppDescription app = FLQ::loadAppDescription(LUMO_SOURCE_DIR "/app/lumo.yaml");
  EXPECT_GT(app.processing_elements.size(), 20u);
}

}  // namespace
