/*
 * Turns each raw SIRI vehicle activity into a typed VehicleActivity, or drops it. update() runs
 * the checks in order: the delay text, the city rectangle, the two time texts, then lead over the
 * clock, a repeat of the vehicle's last accepted report, and lag behind mostRecentTs_. It leaves
 * per-record fields and flags behind for the other two calls. filter() passes a record only when
 * all four flags hold, and assign() copies those fields, so update must run on a record first.
 * Out-of-city, ahead, repeated and stale drops are counted in metrics, and the first three are
 * also logged with summaries.
 */
#include "operators/vehicle/siri-convert/SiriFlq.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "lib/logging/ZWLogger.h"
#include "lib/xsduration/XsDuration.h"
#include "operators/vehicle/siri-convert/DropParams.h"
#include "operators/vehicle/siri-convert/LonLatParam.h"
#include "operators/vehicle/siri-convert/SiriFunctions.h"
#include "operators/vehicle/siri-convert/TimeFieldError.h"
#include "platform/runtime/Cast.h"
#include "platform/runtime/Time.h"
#include "platform/runtime/toolkit/StringFunctions.h"

namespace siriHandler {

namespace fn = com::orvik::qrl::pendar::lumo::main;

namespace {

// Converts the nanosecond span of a paced summary into whole seconds, truncating.
constexpr FLQ::int64 kNanosPerSecond = 1'000'000'000;

// The vehicles of `counts` with the most drops, the most first (ties by name), at most three, as
// "bus-4 (3), bus-2 (2), bus-1 (1)".
FLQ::ustring mostRepeated(const std::unordered_map<FLQ::ustring, FLQ::int64>& counts) {
  constexpr std::size_t kNamed = 3;
  // The pointers refer to the map's keys and stay valid because counts is not changed during the
  // call.
  std::vector<std::pair<FLQ::int64, const FLQ::ustring*>> ranked;
  for (const auto& [vehicle, n] : counts) ranked.emplace_back(n, &vehicle);
  const std::size_t named = std::min(kNamed, ranked.size());
  // Only the first `named` entries are ordered. For example, {bus-2:2, bus-4:3, bus-1:2, bus-9:1}
  // gives "bus-4 (3), bus-1 (2), bus-2 (2)". An empty map gives an empty text.
  std::partial_sort(ranked.begin(), ranked.begin() + named, ranked.end(),
                    [](const auto& a, const auto& b) {
                      return a.first != b.first ? a.first > b.first : *a.second < *b.second;
                    });
  std::string text;
  for (std::size_t i = 0; i < named; ++i) {
    if (i > 0) text += ", ";
    text += ranked[i].second->toUTF8() + " (" + std::to_string(ranked[i].first) + ")";
  }
  return FLQ::ustring(text);
}

}  // namespace

SiriFlq::SiriFlq(FLQ::OperatorContext& context) : Functor(context) {
  dataFrameRefCount_ = getRTC<FLQ::int32>("dataFrameRefCount", {.min = 0});
  // The index may be at most the count. update reads a frame only when the list is longer than the
  // count, so at() stays in range.
  dataFrameRefIndex_ =
      getRTC<FLQ::int32>("dataFrameRefIndex", {.min = 0, .max = dataFrameRefCount_});
  initRTC("defaultDataFrameRef", defaultDataFrameRef_);
  delayCount_ = getRTC<FLQ::int32>("delayCount", {.min = 0});
  initRTC("noDelayText", noDelayText_);
  delayCompareIndex_ = getRTC<FLQ::int32>("delayCompareIndex", {.min = 0, .max = delayCount_});
  initRTC("delayTrimChars", delayTrimChars_);
  initRTC("delayDivisor", delayDivisor_);
  // Zero is refused here because convertDelay divides by this divisor.
  if (delayDivisor_ == 0) {
    getContext().refuseGivenRTC("delayDivisor", "a whole number other than 0");
  }
  delayIndex_ = getRTC<FLQ::int32>("delayIndex", {.min = 0, .max = delayCount_});
  // Stored as the delay of a report, so a whole number of seconds as a converted one is.
  constexpr FLQ::ConstantRange<FLQ::int64> kDelaySeconds{.min = -86400, .max = 86400};
  // Kept as decimal text so that it can be assigned straight to thisDelay_, just like a converted
  // delay.
  noDelayValue_ = std::to_string(getRTC<FLQ::int64>("noDelayValue", kDelaySeconds));
  missingDelayValue_ = std::to_string(getRTC<FLQ::int64>("missingDelayValue", kDelaySeconds));
  // Each bound within the earth's; then the south not north of the north and the east not west
  // of the west, refused at the second bound's line with the first named.
  const FLQ::float64 north = getRTC<FLQ::float64>("cityNorth", {.min = -90, .max = 90});
  const FLQ::float64 south = getRTC<FLQ::float64>("citySouth", {.min = -90, .max = 90});
  const FLQ::float64 west = getRTC<FLQ::float64>("cityWest", {.min = -180, .max = 180});
  const FLQ::float64 east = getRTC<FLQ::float64>("cityEast", {.min = -180, .max = 180});
  // The south bound must lie within [-90, north]. For example, cityNorth 60.3 with citySouth 60.4
  // is refused at the citySouth line.
  const FLQ::ConstantRange<FLQ::float64> southward{.min = -90, .max = north};
  if (!southward.contains(south)) {
    getContext().refuseGivenRTC("citySouth", expectedForm(southward) + " (not north of cityNorth)");
  }
  const FLQ::ConstantRange<FLQ::float64> eastward{.min = west, .max = 180};
  if (!eastward.contains(east)) {
    getContext().refuseGivenRTC("cityEast", expectedForm(eastward) + " (not west of cityWest)");
  }
  // The order is north, south, east, west. countOutOfCity prints indexes 0 to 3 under these names.
  cityRect_ = {north, south, east, west};
  initRTC("recordTimeFieldName", recordTimeFieldName_);
  initRTC("validTimeFieldName", validTimeFieldName_);
  maxRecordLagSeconds_ = getRTC<FLQ::int64>("maxRecordLagSeconds", {.min = -1, .max = 86400});
  maxRecordLeadSeconds_ =
      getRTC<FLQ::int64>("maxRecordLeadSeconds", maxRecordLeadSeconds_, {.min = -1, .max = 86400});
  initRTC("outOfCityLogSource", outOfCityLogSource_);
  initRTC("outOfCityMessageKey", outOfCityMessageKey_);
  initRTC("initialIsInCity", isInCity_);
  initRTC("initialIsValidTimeString", isValidTimeString_);
  initRTC("initialIsGood", isGood_);
  initRTC("initialMostRecentTs", mostRecentTs_);
  // Given the database, the repeat check starts from what it stored before a restart.
  if (hasRTC("dbName")) stored_ = StoredReports::load(*this);
  storedAtStart_.setValue(static_cast<FLQ::int64>(stored_.size()));

  declareStateVariable("isInCity", isInCity_);
  declareStateVariable("isValidTimeString", isValidTimeString_);
  declareStateVariable("thisRecordTs", thisRecordTs_);
  declareStateVariable("thisValidTs", thisValidTs_);
  declareStateVariable("mostRecentTs", mostRecentTs_);
  declareStateVariable("isGood", isGood_);
  declareStateVariable("thisDataFrameRef", thisDataFrameRef_);
  declareStateVariable("thisDelay", thisDelay_);
  declareStateVariable("offset", offset_);
}

// If the list has no more than delayCount_ entries, the delay is missing. Otherwise both indexes
// are at most delayCount_, so at() is in range. For example, with delayCount 1 and
// {"PT0S","PT1M"}, a compare entry that is not the no-delay text and a divisor of 1000000 give
// "60" for the PT1M entry.
bool SiriFlq::convertDelay(const RawVehicleActivity& in) {
  if (static_cast<FLQ::int64>(in.delay.size()) <= delayCount_) {
    thisDelay_ = missingDelayValue_;
    return true;
  }
  if (FLQ::Functions::String::trim(in.delay.at(delayCompareIndex_), delayTrimChars_) ==
      noDelayText_) {
    thisDelay_ = noDelayValue_;
    return true;
  }
  const FLQ::rstring& text = in.delay.at(delayIndex_);
  try {
    thisDelay_ = std::to_string(EXT::xstimeToMicroseconds(text) / delayDivisor_);
    return true;
  } catch (const FLQ::FLQRuntimeInvalidArgumentException&) {
    TimeFieldError error;
    error.field = "Delay";
    // A blank delay text is logged as '' so that the line still shows a value.
    error.text = FLQ::Functions::String::trim(text, " ").empty() ? "''" : text;
    error.vehicleRef = in.datedVehicleJourneyRef;
    error.dataFrameRef = thisDataFrameRef_.empty() ? FLQ::ustring("''") : thisDataFrameRef_;
    ZWLogger::ErrorMessage("SiriHandler::SiriFlq", "BQRZW0007E", error);
    // Returning false makes update set delayRead_ false and stop, so filter drops the record.
    return false;
  }
}

// The first unsummarised drop opens the window. A summary line is written by the first drop at
// least 60 s later, and its count includes that drop. For example, drops at 0 s, 30 s and 61 s
// make the third write "3 reports ... in the last 61 s". Drops after that wait for a later drop to
// be summarised.
void SiriFlq::countOutOfCity(const RawVehicleActivity& in) {
  constexpr FLQ::int64 kSummaryIntervalNs = 60'000'000'000;
  outOfCity_.incrementValue(1);
  const FLQ::int64 now_ns = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
  if (outOfCityUnreported_++ == 0) outOfCitySince_ns_ = now_ns;
  const FLQ::int64 elapsed_ns = now_ns - outOfCitySince_ns_;
  if (elapsed_ns < kSummaryIntervalNs) return;
  std::ostringstream line;
  line << outOfCityUnreported_ << " reports outside the city rectangle (north " << cityRect_[0]
       << ", south " << cityRect_[1] << ", east " << cityRect_[2] << ", west " << cityRect_[3]
       << ") dropped in the last " << elapsed_ns / 1'000'000'000
       << " s, the last at the coordinates (" << in.longitude << ", " << in.latitude
       << "); check cityNorth, citySouth, cityEast and cityWest.";
  ZWLogger::Error(outOfCityLogSource_, line.str());
  outOfCityUnreported_ = 0;
}

void SiriFlq::update(const RawVehicleActivity& in) {
  offset_ = in.recordTime;
  // The data frame is chosen before any check, so every error message below can name it. For
  // example, count 1, index 1 and {"2013-05-06","x"} give "x".
  thisDataFrameRef_ = static_cast<FLQ::int64>(in.dataFrameRef.size()) > dataFrameRefCount_
                          ? in.dataFrameRef.at(dataFrameRefIndex_)
                          : defaultDataFrameRef_;
  delayRead_ = convertDelay(in);
  if (!delayRead_) return;  // a dropped record must not move the freshness state

  // When a stage fails, the flags of the later stages keep their values from an earlier record.
  // filter still rejects the record, because it also requires the failing stage's flag.
  isInCity_ = fn::isInCityRect(in.latitude, in.longitude, cityRect_);
  if (!isInCity_) {
    LonLatParam position;
    position.longitude = in.longitude;
    position.latitude = in.latitude;
    ZWLogger::ErrorMessage(outOfCityLogSource_, outOfCityMessageKey_, position);
    countOutOfCity(in);
    return;
  }
  // && short-circuits, so validTime is parsed only when recordTime parses. thisValidTs_ may then
  // hold an older value, which filter never lets through.
  isValidTimeString_ = fn::getTS(in.recordTime, recordTimeFieldName_, in.datedVehicleJourneyRef,
                                 thisDataFrameRef_, thisRecordTs_) &&
                       fn::getTS(in.validTime, validTimeFieldName_, in.datedVehicleJourneyRef,
                                 thisDataFrameRef_, thisValidTs_);
  if (isValidTimeString_) isGood_ = timeIsGood(in);
}

// The checks run in order: lead over the clock, then repeat, then lag. Only a record that passes
// all three becomes its vehicle's repeat baseline, so an ahead or stale report never hides a later
// real one.
bool SiriFlq::timeIsGood(const RawVehicleActivity& in) {
  const FLQ::int64 now_s = FLQ::Functions::Time::getTimestamp().getSeconds();
  if (fn::leadsClock(thisRecordTs_, now_s, maxRecordLeadSeconds_)) {
    dropAhead(in, now_s);
    return false;
  }
  // An empty VehicleRef names no one bus: two such reports of the same time are not a repeat.
  const bool known = !in.vehicle.empty();
  // A repeat means the same vehicle, data frame and journey with an identical record time.
  VehicleJourney key;
  if (known) {
    key = {in.vehicle, thisDataFrameRef_, in.datedVehicleJourneyRef};
    auto last = lastAccepted_.find(key);
    if ((last != lastAccepted_.end() && last->second == thisRecordTs_) ||
        stored_.isNewestStored(in.vehicle, in.datedVehicleJourneyRef, thisRecordTs_)) {
      dropRepeat(in);
      return false;
    }
  }
  if (!fn::withinTime(mostRecentTs_, thisRecordTs_, maxRecordLagSeconds_)) {
    stale_.incrementValue(1);
    return false;
  }
  if (known) {
    lastAccepted_[std::move(key)] = thisRecordTs_;
    forgetIdleVehicles();
  }
  return true;
}

// The multipliers 31 and 961 (31²) keep equal texts in different fields from cancelling out in the
// XOR.
std::size_t SiriFlq::VehicleJourneyHash::operator()(const VehicleJourney& k) const {
  const std::hash<FLQ::ustring> h;
  return h(k.vehicle) ^ (h(k.dataFrameRef) * 31) ^ (h(k.datedVehicleJourneyRef) * 961);
}

// Driven by record time, not the clock. The first call seeds lastSweep_s_. A sweep runs only once
// the newest accepted second is at least kForgetAfterSeconds past the last sweep, and it drops
// entries older than newest minus kForgetAfterSeconds from both maps. A record second of 0 reseeds
// lastSweep_s_.
void SiriFlq::forgetIdleVehicles() {
  const FLQ::int64 seconds = thisRecordTs_.getSeconds();
  if (lastSweep_s_ == 0) lastSweep_s_ = seconds;
  if (seconds > newestAccepted_s_) newestAccepted_s_ = seconds;
  if (newestAccepted_s_ - lastSweep_s_ < kForgetAfterSeconds) return;
  const FLQ::int64 oldest_kept = newestAccepted_s_ - kForgetAfterSeconds;
  std::erase_if(lastAccepted_, [&](const auto& v) { return v.second.getSeconds() < oldest_kept; });
  stored_.forgetBefore(oldest_kept);
  lastSweep_s_ = newestAccepted_s_;
}

void SiriFlq::dropAhead(const RawVehicleActivity& in, FLQ::int64 now_s) {
  ahead_.incrementValue(1);
  const std::optional<FLQ::PacedNotice::Line> line =
      aheadReport_.add(FLQ::PacedNotice::Nanos(FLQ::Functions::Time::getCPUCounterInNanoSeconds()));
  if (!line) return;
  // A count of 1 is a drop said alone, with full detail. A larger count is a summary of the drops
  // since the last line.
  if (line->count == 1) {
    AheadParam param;
    param.vehicle = in.vehicle;
    param.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
    // Both times in UTC and whole seconds, as leadsClock compares them.
    param.time = FLQ::toIsoUtc(FLQ::timestamp(thisRecordTs_.getSeconds(), 0));
    param.maxLeadSeconds = maxRecordLeadSeconds_;
    param.clock = FLQ::toIsoUtc(FLQ::timestamp(now_s, 0));
    // This is positive, since the record leads the clock. For example, a record at 12:00:30
    // against a clock of 12:00:00 gives "30".
    param.leadSeconds = std::to_string(thisRecordTs_.getSeconds() - now_s);
    param.setting = "maxRecordLeadSeconds";
    ZWLogger::ErrorMessage("SiriHandler::SiriFlq", "BQRZW0107E", param);
  } else {
    AheadCountParam param;
    param.count = line->count;
    param.maxLeadSeconds = maxRecordLeadSeconds_;
    param.seconds = line->since.count() / kNanosPerSecond;
    param.vehicle = in.vehicle;
    param.time = in.recordTime;
    ZWLogger::ErrorMessage("SiriHandler::SiriFlq", "BQRZW0009E", param);
  }
}

void SiriFlq::dropRepeat(const RawVehicleActivity& in) {
  repeated_.incrementValue(1);
  // Per-vehicle counts build up across the silent drops and are ranked only when a line is due.
  ++repeatsByVehicle_[in.vehicle];
  const std::optional<FLQ::PacedNotice::Line> line = repeatReport_.add(
      FLQ::PacedNotice::Nanos(FLQ::Functions::Time::getCPUCounterInNanoSeconds()));
  if (!line) return;
  if (line->count == 1) {
    RepeatParam param;
    param.vehicle = in.vehicle;
    param.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
    param.time = in.recordTime;
    ZWLogger::ErrorMessage("SiriHandler::SiriFlq", "BQRZW0010E", param);
  } else {
    RepeatCountParam param;
    param.count = line->count;
    param.seconds = line->since.count() / kNanosPerSecond;
    param.vehicle = in.vehicle;
    param.time = in.recordTime;
    param.mostRepeated = mostRepeated(repeatsByVehicle_);
    ZWLogger::ErrorMessage("SiriHandler::SiriFlq", "BQRZW0011E", param);
  }
  // The clear runs only after a line is written, because silent drops return earlier.
  repeatsByVehicle_.clear();
}

// The four flags come from update's stages. A stage that fails stops update, so later flags are
// stale and the earlier false flag masks them.
bool SiriFlq::filter(const RawVehicleActivity&) {
  return delayRead_ && isInCity_ && isValidTimeString_ && isGood_;
}

bool SiriFlq::assign(const RawVehicleActivity& in, VehicleActivity& out) {
  out.recordTime = thisRecordTs_;
  out.validTime = thisValidTs_;
  out.lineRef = in.lineRef;
  out.directionRef = in.directionRef;
  out.journeyPatternRef = in.journeyPatternRef;
  out.datedVehicleJourneyRef = in.datedVehicleJourneyRef;
  out.dataFrameRef = thisDataFrameRef_;
  out.longitude = in.longitude;
  out.latitude = in.latitude;
  out.delay = thisDelay_;
  out.vehicle = in.vehicle;
  // The at-stop element text is turned into a boolean by fn::toBoolean.
  out.atStop = fn::toBoolean(in.atStop);
  // offset_ is the RecordedAtTime text exactly as received, including its zone designator.
  out.timeOffset = offset_;
  return true;
}

FLQ_REGISTER_OPERATOR("siriHandler::SiriFlq", siriHandler::SiriFlq);

}  // namespace siriHandler
