// The frame of shapeConstructor::handler: settings, state variables, dispatch by port, final
// markers and checkpoint. The journey, answer and day-change logic is in HandlerJourneys.cc, the
// end of the loads and the initial publication in HandlerLoadCompletion.cc.
#include "operators/shape/shape-builder/ShapeConstructorHandler.h"

#include <mutex>
#include <numeric>
#include <vector>

#include "platform/runtime/Errors.h"
#include "platform/runtime/Log.h"

namespace shapeConstructor {

using namespace com::orvik::qrl::pendar::lumo::main;

namespace {

// Inputs 0 to 6 are the load ports, handled by their own case labels and bounded by kLoadPorts.
constexpr FLQ::uint32 kAnswerPort = 7, kJourneyPort = 8, kDatePort = 9;

// The inputs whose final markers count towards the outputs' final markers: all but input 10.
std::vector<FLQ::uint32> finalMarkerInputs() {
  // Ten entries, filled by iota with 0, 1, ... 9.
  std::vector<FLQ::uint32> ports(kDatePort + 1);
  std::iota(ports.begin(), ports.end(), 0u);
  return ports;
}

}  // namespace

// The settings are read and checked first; any bad constant throws before a state variable is set.
// intake_ is built from settings_.stopLinkDefaults, so settings_ must come before intake_ in the
// member declaration order.
handler_Base::handler_Base(FLQ::OperatorContext& context)
    : Operator(context),
      settings_(HandlerSettings::load(
          [this](const std::string& name, auto& value) { initRTC(name, value); },
          [this](const std::string& name) { return hasRTC(name); }, context)),
      intake_(settings_.stopLinkDefaults),
      n_re_requested_(getCustomMetric("nReRequestedShapes")),
      n_unpublished_(getCustomMetric("nUnpublishedShapes")),
      n_patterns_without_shape_(getCustomMetric("nPatternsWithoutShape")),
      n_refused_(getCustomMetric("nRefusedJourneys")) {
  // This catches a port below kOutputPorts that the operator still does not have, since outputs
  // can number fewer than nine.
  if (settings_.refusal.refusedJourneyPort &&
      *settings_.refusal.refusedJourneyPort >= getNumberOfOutputPorts()) {
    context.refuseGivenRTC(
        "refusedJourneyPort",
        "an output port of the " + std::to_string(getNumberOfOutputPorts()) + " the operator has",
        " is " + std::to_string(*settings_.refusal.refusedJourneyPort) + ", but the operator has " +
            std::to_string(getNumberOfOutputPorts()) + " outputs");
  }
  const InitialValues& init = settings_.initial;
  // convertAndCheck has held punctsInitial to seven flags, the range of every load flag index.
  for (FLQ::boolean flag : init.punctsInitial) puncts_.push_back(flag);
  metaDone_ = init.metaDoneInitial;
  pttCache_ = init.pttCacheInitial;
  stopList_ = init.stopListInitial;
  mileStoneOffsets_ = init.mileStoneOffsetsInitial;
  dbStopList_ = init.dbStopListInitial;
  dbStopLinks_ = init.dbStopLinksInitial;
  pendingList_ = init.pendingListInitial;
  pendingJourneyPatternList_ = init.pendingJourneyPatternListInitial;
  newJourneyShape4JourneyPattern_ = init.newJourneyShape4JourneyPatternInitial;
  oldJourneyShape4JourneyPattern_ = init.oldJourneyShape4JourneyPatternInitial;
  historyNotifyMap_ = init.historyNotifyMapInitial;
  index_ = init.indexInitial;
  initHistoryData_ = init.initHistoryData;

  // These names list the state that is checkpointed. tooLongStopLinks_ is not among them and is
  // rebuilt from cache_ after a restore.
  declareStateVariable("cache", cache_);
  declareStateVariable("stopLinkKey", stopLinkKey_);
  declareStateVariable("puncts", puncts_);
  declareStateVariable("metaDone", metaDone_);
  declareStateVariable("pttCache", pttCache_);
  declareStateVariable("logicShape", logicShape_);
  declareStateVariable("physicalShape", physicalShape_);
  declareStateVariable("stopList", stopList_);
  declareStateVariable("mileStoneOffsets", mileStoneOffsets_);
  declareStateVariable("dbStopList", dbStopList_);
  declareStateVariable("dbStopLinks", dbStopLinks_);
  declareStateVariable("pendingList", pendingList_);
  declareStateVariable("pendingListKey", pendingListKey_);
  declareStateVariable("pendingJourneyPatternList", pendingJourneyPatternList_);
  declareStateVariable("shapeVersionTime", shapeVersionTime_);
  declareStateVariable("newJourneyShape4JourneyPattern", newJourneyShape4JourneyPattern_);
  declareStateVariable("oldJourneyShape4JourneyPattern", oldJourneyShape4JourneyPattern_);
  declareStateVariable("historyNotifyMap", historyNotifyMap_);
  declareStateVariable("index", index_);
  declareStateVariable("initHistoryData", initHistoryData_);
  declareStateVariable("askedAgain", askedAgain_);

  // Final markers on inputs 0 to 9 count toward the outputs' final markers; input 10 is excluded.
  setFinalMarkerInputs(finalMarkerInputs());
}

void handler_Base::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  // Tuples on input 10 or above are dropped without taking the lock.
  if (port > kDatePort) return;
  // The same mutex guards the window markers and the checkpoint, so no two of them interleave on
  // the state.
  FLQ::AutoPortMutex lock(state_mutex_, *this);
  switch (port) {
    case 0:
      intake_.apply(tuple.as<StopLinkRow>(), cache_, stopLinkKey_);
      break;
    case 1:
      intake_.apply(tuple.as<StopLinkRouteLinkList>(), cache_);
      // A new route-link list or point position can change which links are too long.
      // recheckRouteLinks acts only after the load completion, because onLoadEnd runs the first
      // check itself.
      recheckRouteLinks();
      break;
    case 2:
      intake_.apply(tuple.as<JourneyPatternAssignedStopLinks>(), cache_);
      break;
    case 3:
      intake_.apply(tuple.as<PointPositionRow>(), cache_);
      recheckRouteLinks();
      break;
    case 4:
      intake_.apply(tuple.as<BusStopPositionRow>(), cache_);
      break;
    case 5:
      intake_.apply(tuple.as<JourneyPatternShapeList>(), cache_);
      break;
    case 6:
      intake_.apply(tuple.as<JourneyShapeStopLinkList>(), cache_);
      break;
    case kAnswerPort:
      onAnswer(tuple.as<PTTShapeAssignment>());
      break;
    case kJourneyPort: {
      const auto& journey = tuple.as<DatedVehicleJourney>();
      // Until every load has ended, journeys wait in pttCache_. onLoadEnd replays them with the
      // completing load port's journey settings; after that they use input 8's settings.
      if (!metaDone_) {
        pttCache_.push_back(journey);
      } else {
        onJourney(journey, settings_.journey);
      }
      break;
    }
    // Because of the guard above, only input 9 reaches this case.
    default:
      onDayChange(tuple.as<DateTrigger>());
      break;
  }
}

void handler_Base::process(const FLQ::Punctuation& punct, FLQ::uint32 port) {
  // Final markers are forwarded by the runtime over inputs 0 to 9 (setFinalMarkerInputs).
  if (punct != FLQ::Punctuation::WindowMarker || port >= static_cast<FLQ::uint32>(kLoadPorts)) {
    return;
  }
  FLQ::AutoPortMutex lock(state_mutex_, *this);
  onLoadEnd(settings_.loadPorts[port]);
}

void handler_Base::trace(int level, const std::string& text) const {
  // __FILE__ and __LINE__ here name this function, not the caller, so every trace carries the same
  // location.
  FLQ::write_appmsg(level, FLQ::flqAppTrcAspect("flq_operator"), getName(), __FILE__, __LINE__,
                    text);
}

void handler::getCheckpoint(FLQ::ByteWriter& out) {
  // Locking makes the checkpoint wait for any tuple or marker that is being handled.
  std::lock_guard<FLQ::Mutex> lock(state_mutex_);
  checkpointStateVariables(out);
}

void handler::restoreCheckpoint(FLQ::ByteReader& in) {
  std::lock_guard<FLQ::Mutex> lock(state_mutex_);
  restoreStateVariables(in);
  // This rebuilds tooLongStopLinks_ from the restored cache_, but only when the restored metaDone_
  // is set.
  recheckRouteLinks();
}

FLQ_REGISTER_OPERATOR("shapeConstructor::handler", shapeConstructor::handler);

}  // namespace shapeConstructor
