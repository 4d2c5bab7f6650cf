// The handler's 319 constants and its two optional ones: the deployed set constructs, every
// constant is read, the application description deploys the same set, the sample intervals share
// one value, and bad values stop the start naming the operator and the constant.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "operators/shape/shape-builder/tests/HandlerTestSupport.h"

namespace shapeConstructor::testing {
namespace {

TEST(HandlerSettings, DeployedConstantsConstructAndAreAllRead) {
  const auto constants = handlerConstants();
  ASSERT_EQ(constants.size(), 320u);  // the 319 required and refusedJourneyPort
  HandlerRig rig(constants);
  const auto asked = rig.harness().context().askedRTCs();
  for (const auto& [name, value] : constants) EXPECT_TRUE(asked.count(name)) << name;
  EXPECT_EQ(asked.size(), 321u);  // and routeLinkLengthToleranceMetres, left at its default

  const HandlerSettings& s = rig.op().settings();
  for (int p = 0; p < kLoadPorts; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(s.loadPorts[p].ownLoadFlagIndex, p);
    EXPECT_EQ(s.loadPorts[p].ownLoadFlagSetIndex, p);
    EXPECT_EQ(s.loadPorts[p].journey.noShapeId, -1);
    EXPECT_EQ(s.loadPorts[p].publishSampleInterval, 4);
    EXPECT_EQ(s.loadPorts[p].journey.requestSampleInterval, 4);
  }
  EXPECT_EQ(s.journey.shapeRequestPort, kRequest);
  EXPECT_EQ(s.dayChange.dateTriggerPort, kDate);
  EXPECT_FALSE(s.initial.initHistoryData);
  EXPECT_EQ(s.refusal.refusedJourneyPort, std::optional<FLQ::uint32>(kRefused));
  EXPECT_EQ(s.refusal.routeLinkLengthToleranceMetres, 50.0);
}

// The application description deploys exactly these constants: its copy of the block names the
// same keys with the same values.
TEST(HandlerSettings, ApplicationDescriptionDeploysTheseConstants) {
  const auto constants = handlerConstants();
  std::map<std::string, std::string> deployed;
  int handlers = 0;
  for (const YAML::Node& pe : YAML::LoadFile(LUMO_APP_DESCRIPTION)["processingElements"]) {
    for (const YAML::Node& op : pe["operators"]) {
      if (op["name"].as<std::string>() != "shapeConstructor::handler") continue;
      ++handlers;
      for (const auto& entry : op["constants"]) {
        deployed[entry.first.as<std::string>()] = entry.second.as<std::string>();
      }
    }
  }
  ASSERT_EQ(handlers, 1);
  for (const auto& [name, value] : constants) {
    const auto it = deployed.find(name);
    if (it == deployed.end()) {
      ADD_FAILURE() << name << " is missing from the application description";
    } else {
      EXPECT_EQ(it->second, value) << name;
    }
  }
  for (const auto& [name, value] : deployed) {
    EXPECT_TRUE(constants.count(name)) << name << " is deployed but not in handler-constants.yaml";
  }
}

// Every milestone and history sample interval is one YAML value: the prediction's trajectories
// must be as long as the published milestone lists.
TEST(HandlerSettings, SampleIntervalsShareOneAnchor) {
  std::ifstream in(LUMO_HANDLER_CONSTANTS);
  std::stringstream text;
  text << in.rdbuf();
  const std::string yaml = text.str();
  const std::regex interval_line(R"(^[^#\n]*SampleInterval: (.*)$)", std::regex::multiline);
  int anchors = 0, aliases = 0;
  for (auto it = std::sregex_iterator(yaml.begin(), yaml.end(), interval_line);
       it != std::sregex_iterator(); ++it) {
    const std::string value = (*it)[1];
    if (value.rfind("&sampleInterval ", 0) == 0) {
      ++anchors;
    } else {
      EXPECT_EQ(value, "*sampleInterval") << (*it)[0];
      ++aliases;
    }
  }
  EXPECT_EQ(anchors, 1);
  // Per load port: 2 of the publication and 4 journey ones; 4 journey ones of input 8.
  EXPECT_EQ(anchors + aliases, 7 * 6 + 4);
}

TEST(HandlerSettings, BadValuesStopTheStartNamingOperatorAndConstant) {
  struct Case {
    const char* name;
    std::string constant;
    const char* value;  // nullptr: the constant is left out
    std::string reported;
    std::string why = "";  // a fragment of the reason, where the constant alone does not show it
  };
  const std::vector<Case> cases = {
      {"six load flags", "punctsInitial", "[false,false,false,false,false,false]", "punctsInitial"},
      {"eight load flags", "punctsInitial", "[false,false,false,false,false,false,false,false]",
       "punctsInitial"},
      {"flag index 7", "loadPort2.loadFlagIndices.4", "7", "loadPort2.loadFlagIndices.4"},
      {"own flag index -1", "loadPort5.ownLoadFlagIndex", "-1", "loadPort5.ownLoadFlagIndex"},
      {"flag set index 7", "loadPort6.ownLoadFlagSetIndex", "7", "loadPort6.ownLoadFlagSetIndex"},
      {"port 9", "reusedStopShapePort", "9", "reusedStopShapePort"},
      {"refused journeys beside the date", "refusedJourneyPort", "7", "refusedJourneyPort",
       "puts DatedJourneyKey on port 7, which carries DateTrigger"},
      {"refused journeys on port 9", "refusedJourneyPort", "9", "refusedJourneyPort"},
      {"negative tolerance", "routeLinkLengthToleranceMetres", "-1",
       "routeLinkLengthToleranceMetres"},
      {"tolerance not a number", "routeLinkLengthToleranceMetres", "x",
       "routeLinkLengthToleranceMetres"},
      {"two ports for one type", "createdJourneyShapePort", "5", "createdJourneyShapePort",
       "puts JourneyShape on port 5 but 'loadPort0.publishJourneyShapePort' on port 2"},
      {"two types on one port", "dateTriggerPort", "6", "dateTriggerPort",
       "puts DateTrigger on port 6, which carries PTTJourneyShape"},
      {"interval 0", "loadPort3.publishSampleInterval", "0", "loadPort3.publishSampleInterval"},
      {"interval x", "pendingSampleInterval", "x", "pendingSampleInterval"},
      {"interval too large", "historyQuerySampleInterval", "42949673",
       "historyQuerySampleInterval"},
      {"request interval 0", "loadPort1.requestSampleInterval", "0",
       "loadPort1.requestSampleInterval"},
      {"history flag not boolean", "initHistoryDataText", "yes", "initHistoryDataText"},
      {"missing constant", "loadPort4.loadEndLogKey", nullptr, "loadPort4.loadEndLogKey"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto constants = handlerConstants();
    if (c.value == nullptr) {
      constants.erase(c.constant);
    } else {
      constants[c.constant] = c.value;
    }
    try {
      HandlerRig rig(constants);
      ADD_FAILURE() << "constructed";
    } catch (const FLQ::FLQRuntimeOperatorException& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("shapeConstructor::handler"), std::string::npos) << what;
      EXPECT_NE(what.find("'" + c.reported + "'"), std::string::npos) << what;
      EXPECT_NE(what.find(c.why), std::string::npos) << what;
    }
  }
}

// A description of eight outputs starts without refusedJourneyPort (refused journeys are then
// sent nowhere), and is refused with it.
TEST(HandlerSettings, RefusedJourneyPortNeedsItsOutput) {
  for (const bool with_port : {false, true}) {
    SCOPED_TRACE(with_port);
    auto constants = handlerConstants();
    if (!with_port) constants.erase("refusedJourneyPort");
    auto make = [&] {
      return FLQ::testing::OperatorHarness::of<handler>({.name = "shapeConstructor::handler",
                                                         .constants = constants,
                                                         .inputs = 11,
                                                         .outputs = 8});
    };
    if (with_port) {
      try {
        make();
        ADD_FAILURE() << "constructed";
      } catch (const FLQ::FLQRuntimeOperatorException& e) {
        EXPECT_NE(std::string(e.what()).find("'refusedJourneyPort' is 8, but the operator has 8 "
                                             "outputs"),
                  std::string::npos)
            << e.what();
      }
    } else {
      EXPECT_FALSE(static_cast<handler&>(make()->op()).settings().refusal.refusedJourneyPort);
    }
  }
}

// The largest interval is accepted, and converted once into the number the logic uses.
TEST(HandlerSettings, IntervalBoundsAreInclusive) {
  auto constants = handlerConstants();
  constants["reusedSampleInterval"] = "42949672";
  constants["pendingSampleInterval"] = "1";
  HandlerRig rig(constants);
  EXPECT_EQ(rig.op().settings().journey.reusedSampleInterval, 42949672);
  EXPECT_EQ(rig.op().settings().journey.pendingSampleInterval, 1);
}

}  // namespace
}  // namespace shapeConstructor::testing
