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
  EXPECT_EQ(app.log_level, 2);
  EXPECT_EQ(app.trace_level, 0);
  ASSERT_EQ(app.processing_elements.size(), 2u);
  EXPECT_EQ(app.processing_elements[0].libraries.at(0), "runtime-sample");
  EXPECT_EQ(app.processing_elements[0].operators.at(0).constants.at("iterations"), "3");
  EXPECT_EQ(app.processing_elements[1].operators.at(0).inputs, 1u);
  ASSERT_EQ(app.streams.size(), 1u);
  EXPECT_EQ(app.streams[0].from.op, "ns::beacon");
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
  EXPECT_EQ(ops.at(1).constants, (Constants{{"host", "localhost"}, {"port", "6543"}}));
  EXPECT_EQ(ops.at(1).constant_lines.at("host"), 9);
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

}  // namespace
