/*
 * Converts and checks the handler's settings once load() has read every constant, so each check
 * sees final values. Each refusal goes through refuse, which never returns, so the first failing
 * check ends start-up and the later checks do not run. Three groups of checks run in turn: the
 * flag count and flag indices of the seven load ports, then the output-port assignment of every
 * record type, then the sample-interval texts, the tolerance and the initHistoryData text. The
 * sample-interval fields and initial.initHistoryData get their values here, from the texts
 * gathered during reading.
 */
#include "operators/shape/shape-builder/HandlerSettings.h"

#include <map>
#include <vector>

#include "platform/runtime/Errors.h"

namespace shapeConstructor {
namespace {

constexpr FLQ::int32 kMaxSampleInterval = 42949672;  // 50 x this still fits an int32

// Refuses constant `name` for not being `expected`; the exception's text says `why`.
[[noreturn]] void refuse(const FLQ::OperatorContext& context, const std::string& name,
                         const std::string& why, const std::string& expected) {
  // `why` gets a leading space because the refusal text follows the constant's name, as in the
  // constructor's own call, whose text begins " is ...".
  context.refuseGivenRTC(name, expected, " " + why);
}

// One output port setting and the record type it carries.
struct PortSetting {
  std::string name;
  // Points to a string literal. The comparisons below turn it into std::string, so two equal names
  // from different literals still match.
  const char* type;
  FLQ::uint32 port;
};

// Adds the six output-port settings of one JourneySettings under `prefix`. It is called once for
// each load port's copy and once, with an empty prefix, for input 8's own settings.
void addJourneyPorts(std::vector<PortSetting>& out, const std::string& prefix,
                     const JourneySettings& j) {
  out.push_back({prefix + "reusedStopShapePort", "JourneyStopShape", j.reusedStopShapePort});
  out.push_back(
      {prefix + "reusedMileStoneShapePort", "JourneyMileStoneShape", j.reusedMileStoneShapePort});
  out.push_back({prefix + "reusedJourneyShapePort", "JourneyShape", j.reusedJourneyShapePort});
  out.push_back({prefix + "historyQueryPort", "HistoryQueryNotification", j.historyQueryPort});
  out.push_back({prefix + "shapeInPatternPort", "ShapeInPatternOfJourney", j.shapeInPatternPort});
  out.push_back({prefix + "shapeRequestPort", "PTTJourneyShape", j.shapeRequestPort});
}

}  // namespace

void HandlerSettings::convertAndCheck(const Texts& texts, const FLQ::OperatorContext& context) {
  // puncts_ is built from these flags, and every flag index checked below must address one of
  // them.
  if (initial.punctsInitial.size() != static_cast<std::size_t>(kLoadPorts)) {
    refuse(context, "punctsInitial",
           "holds " + std::to_string(initial.punctsInitial.size()) +
               " flags; the seven load ports need exactly seven",
           "a list of seven flags");
  }

  auto checkFlagIndex = [&](const std::string& name, FLQ::int32 index) {
    if (index < 0 || index >= kLoadPorts) {
      refuse(context, name, "is " + std::to_string(index) + ", not a load flag index (0 to 6)",
             "a load flag index (0 to 6)");
    }
  };
  for (int p = 0; p < kLoadPorts; ++p) {
    const std::string prefix = "loadPort" + std::to_string(p) + ".";
    // Only a negative value is refused here. Whether the index lies within a pattern's shape list
    // is known only at the initial publication, which skips and counts the patterns where it does
    // not.
    context.checkRTC<FLQ::int32>(prefix + "publishShapeIndex", loadPorts[p].publishShapeIndex,
                                 {.min = 0});
    checkFlagIndex(prefix + "ownLoadFlagIndex", loadPorts[p].ownLoadFlagIndex);
    checkFlagIndex(prefix + "ownLoadFlagSetIndex", loadPorts[p].ownLoadFlagSetIndex);
    for (int k = 0; k < kLoadPorts; ++k) {
      checkFlagIndex(prefix + "loadFlagIndices." + std::to_string(k),
                     loadPorts[p].loadFlagIndices[k]);
    }
  }

  // Every record is submitted on the port one of its settings names: a stray value would send a
  // record type to a consumer of another.
  std::vector<PortSetting> ports;
  // Collects 11 settings per load port (77 in all), then 4 answer ports, 6 journey ports and the
  // date port: 88 entries, or 89 with refusedJourneyPort.
  for (int p = 0; p < kLoadPorts; ++p) {
    const std::string prefix = "loadPort" + std::to_string(p) + ".";
    const LoadPortSettings& l = loadPorts[p];
    ports.push_back({prefix + "publishStopShapePort", "JourneyStopShape", l.publishStopShapePort});
    ports.push_back({prefix + "publishMileStoneShapePort", "JourneyMileStoneShape",
                     l.publishMileStoneShapePort});
    ports.push_back(
        {prefix + "publishJourneyShapePort", "JourneyShape", l.publishJourneyShapePort});
    ports.push_back(
        {prefix + "historySubmitPort", "HistorySubmitNotification", l.historySubmitPort});
    ports.push_back({prefix + "publishHistoryQueryPort", "HistoryQueryNotification",
                     l.publishHistoryQueryPort});
    addJourneyPorts(ports, prefix, l.journey);
  }
  ports.push_back({"releasedJourneyPort", "ShapeInPatternOfJourney", answer.releasedJourneyPort});
  ports.push_back({"createdStopShapePort", "JourneyStopShape", answer.createdStopShapePort});
  ports.push_back(
      {"createdMileStoneShapePort", "JourneyMileStoneShape", answer.createdMileStoneShapePort});
  ports.push_back({"createdJourneyShapePort", "JourneyShape", answer.createdJourneyShapePort});
  addJourneyPorts(ports, "", journey);
  ports.push_back({"dateTriggerPort", "DateTrigger", dayChange.dateTriggerPort});
  if (refusal.refusedJourneyPort) {
    ports.push_back({"refusedJourneyPort", "DatedJourneyKey", *refusal.refusedJourneyPort});
  }

  // by_type holds one port per record type and by_port holds one record type per port. emplace
  // keeps the first setting it sees, so messages name that one as the reference. Example:
  // loadPort0.publishStopShapePort = 2 is stored first; a later createdStopShapePort = 3 is then
  // refused, with port 2 as the expected value.
  std::map<std::string, const PortSetting*> by_type;
  std::map<FLQ::uint32, const PortSetting*> by_port;
  for (const PortSetting& s : ports) {
    // Ports run from 0 to kOutputPorts - 1. The constructor checks refusedJourneyPort again,
    // against the operator's real output count.
    if (s.port >= kOutputPorts) {
      refuse(context, s.name, "is " + std::to_string(s.port) + ", not an output port (0 to 8)",
             "an output port (0 to 8)");
    }
    auto [type_it, new_type] = by_type.emplace(s.type, &s);
    if (!new_type && type_it->second->port != s.port) {
      refuse(context, s.name,
             "puts " + std::string(s.type) + " on port " + std::to_string(s.port) + " but '" +
                 type_it->second->name + "' on port " + std::to_string(type_it->second->port),
             "port " + std::to_string(type_it->second->port) + ", as '" + type_it->second->name +
                 "' puts " + s.type);
    }
    auto [port_it, new_port] = by_port.emplace(s.port, &s);
    if (!new_port && port_it->second->type != std::string(s.type)) {
      refuse(context, s.name,
             "puts " + std::string(s.type) + " on port " + std::to_string(s.port) +
                 ", which carries " + port_it->second->type + " ('" + port_it->second->name + "')",
             "a port that carries no other record type (port " + std::to_string(s.port) +
                 " carries " + port_it->second->type + ")");
    }
  }

  // Each target points into this object's fields, so the conversion has to happen before load()
  // returns the settings by value.
  for (const Texts::Named& n : texts.sampleIntervals) {
    *n.target =
        context.convertRTC<FLQ::int32>(n.name, n.text, {.min = 1, .max = kMaxSampleInterval});
  }

  // A negative tolerance is refused, as is anything above 100 km.
  context.checkRTC<FLQ::float64>("routeLinkLengthToleranceMetres",
                                 refusal.routeLinkLengthToleranceMetres, {.min = 0, .max = 100000});

  // Only the exact lowercase texts are accepted; "True" or "1" is refused.
  if (texts.initHistoryDataText != "true" && texts.initHistoryDataText != "false") {
    refuse(context, "initHistoryDataText",
           "is '" + texts.initHistoryDataText + "', not a boolean (true or false)",
           "true or false");
  }
  initial.initHistoryData = texts.initHistoryDataText == "true";
}

}  // namespace shapeConstructor
