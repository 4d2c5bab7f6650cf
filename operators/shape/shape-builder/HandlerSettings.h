// The 319 runtime constants of shapeConstructor::handler, grouped by the port whose logic reads
// them, with the start-up checks that keep a bad deployment from running.
//
// Names, in the order they are read: the five stop-link settings (initialDefaultIndex ...); the 39
// settings of each load port p (0 to 6) as "loadPort<p>.<name>", its seven flag indices as
// "loadPort<p>.loadFlagIndices.<k>" (k 0 to 6) and its copy of the sixteen journey settings as
// "loadPort<p>.<journey setting>"; the eight answer settings; the sixteen journey settings of input
// 8 under their plain names; the three day-change settings; the fourteen initial values.
//
// Two further settings are optional: refusedJourneyPort (absent: a journey refused a shape is
// counted and logged but sent nowhere) and routeLinkLengthToleranceMetres (absent:
// kDefaultRouteLinkLengthToleranceMetres, RouteLinkLengths.h).
//
// Sample intervals: every "...SampleInterval" text (and requestSampleInterval) is converted once,
// here, and must lie within 1 ... 42,949,672 (50 x the interval must stay a positive int32; 0 would
// never advance the milestone loop).
//
// load() refuses the offending constant through OperatorContext::refuseRTC (its exception's text
// "runtime constant 'NAME' is ..." below, the application's message at the constant's line) when:
// punctsInitial does not hold exactly seven flags; a flag index lies outside 0 ... 6; an output
// port is 9 or more; two settings that name the port of one record type differ; two record types
// share a port; a sample interval is no int32 or outside its range; a publishShapeIndex is
// negative; initHistoryDataText is not "true" or "false"; routeLinkLengthToleranceMetres is not a
// number from 0 to 100000.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "operators/shape/shape-functions/RouteLinkLengths.h"
#include "operators/shape/shape-functions/SpatialCacheIntake.h"
#include "platform/runtime/List.h"
#include "platform/runtime/Map.h"
#include "platform/runtime/Operator.h"
#include "platform/runtime/Types.h"
#include "records/JourneyShapeRecords.h"
#include "records/ShapeConstructionRecords.h"
#include "records/SpatialRecords.h"
#include "records/TimetableRecords.h"

namespace shapeConstructor {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

inline constexpr FLQ::uint32 kOutputPorts = 9;
inline constexpr int kLoadPorts = 7;

// The settings of the journey logic: input 8's own, and a copy on every load port for the journeys
// buffered until the load completes.
struct JourneySettings {
  FLQ::int64 noShapeId = -1;
  FLQ::rstring foundShapeLogSource;
  FLQ::rstring foundShapeLogKey;
  FLQ::int32 reusedShapePosition = 0;
  FLQ::uint32 reusedStopShapePort = 0;
  FLQ::int32 reusedSampleInterval = 1;  // from its text
  FLQ::uint32 reusedMileStoneShapePort = 0;
  FLQ::uint32 reusedJourneyShapePort = 0;
  FLQ::int32 historyQuerySampleInterval = 1;  // from its text
  FLQ::int64 historyQueryNotifyId = 0;
  FLQ::uint32 historyQueryPort = 0;
  FLQ::uint32 shapeInPatternPort = 0;
  FLQ::int32 pendingSampleInterval = 1;  // from its text
  FLQ::int32 requestSampleInterval = 1;
  FLQ::uint32 shapeRequestPort = 0;
  FLQ::list<lumo::DatedJourneyKey> initialWaitingList;
};

// The settings of one load port's window marker: end of its load, completion, initial publication.
struct LoadPortSettings {
  FLQ::int32 ownLoadFlagIndex = 0;
  FLQ::boolean loadFlagValue = true;
  FLQ::int32 ownLoadFlagSetIndex = 0;
  FLQ::rstring loadEndLogSource;
  FLQ::rstring loadEndLogKey;
  std::array<FLQ::int32, kLoadPorts> loadFlagIndices{};
  FLQ::int32 noBufferedJourneys = 0;
  FLQ::int32 publishShapeIndex = 0;
  FLQ::uint32 publishStopShapePort = 0;
  FLQ::int32 publishSampleInterval = 1;  // from its text
  FLQ::uint32 publishMileStoneShapePort = 0;
  FLQ::uint32 publishJourneyShapePort = 0;
  FLQ::uint32 historySubmitPort = 0;
  FLQ::int32 publishHistoryQuerySampleInterval = 1;  // from its text
  FLQ::int64 publishHistoryQueryNotifyId = 0;
  FLQ::uint32 publishHistoryQueryPort = 0;
  JourneySettings journey;
  FLQ::boolean metaDoneValue = true;
};

// The settings of input 7, the database's answer to a shape request.
struct AnswerSettings {
  FLQ::rstring createdShapeLogSource;
  FLQ::rstring createdShapeLogKey;
  FLQ::uint32 releasedJourneyPort = 0;
  FLQ::list<lumo::JourneyShapeRefItem> initialPatternShapeList;
  FLQ::int32 newShapeInsertPosition = 0;
  FLQ::uint32 createdStopShapePort = 0;
  FLQ::uint32 createdMileStoneShapePort = 0;
  FLQ::uint32 createdJourneyShapePort = 0;
};

// The settings of input 9, the day change.
struct DayChangeSettings {
  FLQ::map<FLQ::ustring, FLQ::int64> dayStartNewShapeMap;
  FLQ::map<FLQ::ustring, FLQ::int64> dayStartHistoryNotifyMap;
  FLQ::uint32 dateTriggerPort = 0;
};

// The initial values of the state variables that have one.
struct InitialValues {
  FLQ::list<FLQ::boolean> punctsInitial;
  FLQ::boolean metaDoneInitial = false;
  FLQ::list<lumo::DatedVehicleJourney> pttCacheInitial;
  FLQ::list<lumo::StopOnShape> stopListInitial;
  FLQ::list<lumo::MileStoneOffset> mileStoneOffsetsInitial;
  FLQ::list<lumo::StopSeqOffset> dbStopListInitial;
  FLQ::list<lumo::StopLinkSeq> dbStopLinksInitial;
  FLQ::map<lumo::DatedJourneyKey, lumo::PhysicalShapeParts> pendingListInitial;
  FLQ::map<FLQ::ustring, FLQ::list<lumo::DatedJourneyKey>> pendingJourneyPatternListInitial;
  FLQ::map<FLQ::ustring, FLQ::int64> newJourneyShape4JourneyPatternInitial;
  FLQ::map<FLQ::ustring, FLQ::int64> oldJourneyShape4JourneyPatternInitial;
  FLQ::map<FLQ::ustring, FLQ::int64> historyNotifyMapInitial;
  FLQ::int32 indexInitial = 0;
  FLQ::boolean initHistoryData = false;  // from initHistoryDataText
};

// The settings of the journeys that get no shape: where they are sent, and when a route link's
// points lie too far apart for its stored length.
struct RefusalSettings {
  std::optional<FLQ::uint32> refusedJourneyPort;  // DatedJourneyKey; absent: sent nowhere
  FLQ::float64 routeLinkLengthToleranceMetres = lumo::kDefaultRouteLinkLengthToleranceMetres;
};

struct HandlerSettings {
  lumo::StopLinkDefaultSettings stopLinkDefaults;
  std::array<LoadPortSettings, kLoadPorts> loadPorts;
  AnswerSettings answer;
  JourneySettings journey;
  DayChangeSettings dayChange;
  InitialValues initial;
  RefusalSettings refusal;

  // Reads all 319 constants in declaration order through `read(name, value)`, which must throw for
  // a missing constant or a text that is no value of the wanted type (the operator's initRTC), and
  // the optional two where `has(name)`, then converts the sample-interval texts and runs the checks
  // above. `context` is the operator's, which refuses a constant.
  template <class Read, class Has>
  static HandlerSettings load(Read&& read, Has&& has, const FLQ::OperatorContext& context);

 private:
  // Accumulates texts that are converted and checked after reading.
  struct Texts;
  void convertAndCheck(const Texts& texts, const FLQ::OperatorContext& context);
  template <class Read>
  static void readJourney(Read& read, const std::string& prefix, JourneySettings& j, Texts& texts);
};

// Texts of the converted settings, each under its constant's name for error messages.
struct HandlerSettings::Texts {
  struct Named {
    std::string name;
    FLQ::rstring text;
    FLQ::int32* target;
  };
  std::vector<Named> sampleIntervals;
  FLQ::rstring initHistoryDataText;
};

template <class Read>
void HandlerSettings::readJourney(Read& read, const std::string& prefix, JourneySettings& j,
                                  Texts& texts) {
  auto interval = [&](const std::string& name, FLQ::int32& target) {
    FLQ::rstring text;
    read(prefix + name, text);
    texts.sampleIntervals.push_back({prefix + name, text, &target});
  };
  read(prefix + "noShapeId", j.noShapeId);
  read(prefix + "foundShapeLogSource", j.foundShapeLogSource);
  read(prefix + "foundShapeLogKey", j.foundShapeLogKey);
  read(prefix + "reusedShapePosition", j.reusedShapePosition);
  read(prefix + "reusedStopShapePort", j.reusedStopShapePort);
  interval("reusedSampleInterval", j.reusedSampleInterval);
  read(prefix + "reusedMileStoneShapePort", j.reusedMileStoneShapePort);
  read(prefix + "reusedJourneyShapePort", j.reusedJourneyShapePort);
  interval("historyQuerySampleInterval", j.historyQuerySampleInterval);
  read(prefix + "historyQueryNotifyId", j.historyQueryNotifyId);
  read(prefix + "historyQueryPort", j.historyQueryPort);
  read(prefix + "shapeInPatternPort", j.shapeInPatternPort);
  interval("pendingSampleInterval", j.pendingSampleInterval);
  // An int32 already, but held to the same range as the texts.
  read(prefix + "requestSampleInterval", j.requestSampleInterval);
  texts.sampleIntervals.push_back({prefix + "requestSampleInterval",
                                   std::to_string(j.requestSampleInterval),
                                   &j.requestSampleInterval});
  read(prefix + "shapeRequestPort", j.shapeRequestPort);
  read(prefix + "initialWaitingList", j.initialWaitingList);
}

template <class Read, class Has>
HandlerSettings HandlerSettings::load(Read&& read, Has&& has, const FLQ::OperatorContext& context) {
  HandlerSettings s;
  Texts texts;
  read("initialDefaultIndex", s.stopLinkDefaults.initialDefaultIndex);
  read("initialStopLinkList", s.stopLinkDefaults.initialStopLinkList);
  read("defaultFlagValue1", s.stopLinkDefaults.defaultFlagValue1);
  read("defaultFlagValue2", s.stopLinkDefaults.defaultFlagValue2);
  read("defaultIndexOffset", s.stopLinkDefaults.defaultIndexOffset);
  for (int p = 0; p < kLoadPorts; ++p) {
    const std::string prefix = "loadPort" + std::to_string(p) + ".";
    LoadPortSettings& l = s.loadPorts[p];
    read(prefix + "ownLoadFlagIndex", l.ownLoadFlagIndex);
    read(prefix + "loadFlagValue", l.loadFlagValue);
    read(prefix + "ownLoadFlagSetIndex", l.ownLoadFlagSetIndex);
    read(prefix + "loadEndLogSource", l.loadEndLogSource);
    read(prefix + "loadEndLogKey", l.loadEndLogKey);
    for (int k = 0; k < kLoadPorts; ++k) {
      read(prefix + "loadFlagIndices." + std::to_string(k), l.loadFlagIndices[k]);
    }
    read(prefix + "noBufferedJourneys", l.noBufferedJourneys);
    read(prefix + "publishShapeIndex", l.publishShapeIndex);
    read(prefix + "publishStopShapePort", l.publishStopShapePort);
    FLQ::rstring text;
    read(prefix + "publishSampleInterval", text);
    texts.sampleIntervals.push_back(
        {prefix + "publishSampleInterval", text, &l.publishSampleInterval});
    read(prefix + "publishMileStoneShapePort", l.publishMileStoneShapePort);
    read(prefix + "publishJourneyShapePort", l.publishJourneyShapePort);
    read(prefix + "historySubmitPort", l.historySubmitPort);
    read(prefix + "publishHistoryQuerySampleInterval", text);
    texts.sampleIntervals.push_back(
        {prefix + "publishHistoryQuerySampleInterval", text, &l.publishHistoryQuerySampleInterval});
    read(prefix + "publishHistoryQueryNotifyId", l.publishHistoryQueryNotifyId);
    read(prefix + "publishHistoryQueryPort", l.publishHistoryQueryPort);
    readJourney(read, prefix, l.journey, texts);
    read(prefix + "metaDoneValue", l.metaDoneValue);
  }
  read("createdShapeLogSource", s.answer.createdShapeLogSource);
  read("createdShapeLogKey", s.answer.createdShapeLogKey);
  read("releasedJourneyPort", s.answer.releasedJourneyPort);
  read("initialPatternShapeList", s.answer.initialPatternShapeList);
  read("newShapeInsertPosition", s.answer.newShapeInsertPosition);
  read("createdStopShapePort", s.answer.createdStopShapePort);
  read("createdMileStoneShapePort", s.answer.createdMileStoneShapePort);
  read("createdJourneyShapePort", s.answer.createdJourneyShapePort);
  readJourney(read, "", s.journey, texts);
  read("dayStartNewShapeMap", s.dayChange.dayStartNewShapeMap);
  read("dayStartHistoryNotifyMap", s.dayChange.dayStartHistoryNotifyMap);
  read("dateTriggerPort", s.dayChange.dateTriggerPort);
  InitialValues& i = s.initial;
  read("punctsInitial", i.punctsInitial);
  read("metaDoneInitial", i.metaDoneInitial);
  read("pttCacheInitial", i.pttCacheInitial);
  read("stopListInitial", i.stopListInitial);
  read("mileStoneOffsetsInitial", i.mileStoneOffsetsInitial);
  read("dbStopListInitial", i.dbStopListInitial);
  read("dbStopLinksInitial", i.dbStopLinksInitial);
  read("pendingListInitial", i.pendingListInitial);
  read("pendingJourneyPatternListInitial", i.pendingJourneyPatternListInitial);
  read("newJourneyShape4JourneyPatternInitial", i.newJourneyShape4JourneyPatternInitial);
  read("oldJourneyShape4JourneyPatternInitial", i.oldJourneyShape4JourneyPatternInitial);
  read("historyNotifyMapInitial", i.historyNotifyMapInitial);
  read("indexInitial", i.indexInitial);
  read("initHistoryDataText", texts.initHistoryDataText);
  if (has("refusedJourneyPort")) {
    FLQ::uint32 port = 0;
    read("refusedJourneyPort", port);
    s.refusal.refusedJourneyPort = port;
  }
  if (has("routeLinkLengthToleranceMetres")) {
    read("routeLinkLengthToleranceMetres", s.refusal.routeLinkLengthToleranceMetres);
  }
  s.convertAndCheck(texts, context);
  return s;
}

}  // namespace shapeConstructor
