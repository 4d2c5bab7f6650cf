// etaFused::EtaFused: construction, the intake of stop lists, travel records and positions, the
// shape bookkeeping shared by the three inputs, the computation trigger and the garbage collection.
// The computation of a vehicle's forecast is in EtaComputation.cc.
//
// Shape adoption (inputs 0, 1 and 2) keeps one shape per journey pattern as (spId, spTime): the
// same shape id always takes effect and sets the version it carries; another shape id replaces the
// pattern's shape, emptying its stops, when its version is equal or newer, and is stale when older.
// Stale records and positions are dropped whole; a stale stop list is ignored.
#include "operators/eta/eta-fusion/EtaFused.h"

#include <string>

#include "operators/eta/common/DebugTrace.h"
#include "operators/eta/common/EtaTime.h"
#include "platform/runtime/Time.h"

namespace etaFused {
namespace {

constexpr FLQ::int64 kNanosPerSecond = 1000000000;
constexpr FLQ::int64 kGcIntervalSeconds = 600;

}  // namespace

void JourneyPatternValue::copyOffsets(
    const com::orvik::qrl::pendar::lumo::main::JourneyStopShape& stops) {
  clearOffsets();
  offsets.reserve(stops.location.size());
  for (const auto& stop : stops.location) offsets.emplace_back(stop.stopRef, stop.offset);
  for (std::size_t i = 1; i < offsets.size(); ++i) {
    links.push_back({offsets[i - 1].first, offsets[i].first});
  }
}

EtaFused::EtaFused(FLQ::OperatorContext& context)
    : EtaFused_Base(context),
      futurePositions_(getName(), maxPositionLeadSeconds, getCustomMetric("nFuturePositions")) {
  const FLQ::int64 now = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
  timeLastSubmit = now;
  timeLastGc = now;
}

void EtaFused::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  if (port == 3) {
    updateAllETA(/*inTurns=*/true);
    return;
  }
  const bool shared = isMultiThreadedOnInputs();
  if (shared) waitingInputs_.fetch_add(1, std::memory_order_relaxed);
  FLQ::AutoPortMutex lock(autoPortMutex, *this);
  if (shared) waitingInputs_.fetch_sub(1, std::memory_order_relaxed);
  switch (port) {
    case 0: {
      StopShape s;
      s.assignFrom(tuple);
      processStopOffset(s);
      break;
    }
    case 1: {
      EtaRecord r;
      r.assignFrom(tuple);
      processEtaRecord(r);
      break;
    }
    case 2: {
      Position p;
      p.assignFrom(tuple);
      processVehicleOffset(p);
      break;
    }
    default:
      break;
  }
}

// Window markers are ignored; the runtime forwards the final marker once inputs 0, 1 and 2 are
// final (setFinalMarkerInputs).
void EtaFused::process(const FLQ::Punctuation&, FLQ::uint32) {}

EtaFused::Adoption EtaFused::adoptShape(const FLQ::ustring& jp, FLQ::int64 id, FLQ::uint64 version,
                                        const StopShape* stops) {
  auto [it, inserted] = journeyPatterns.try_emplace(jp);
  JourneyPatternValue& entry = it->second;
  if (inserted || entry.spId == id) {
    entry.spId = id;
    entry.spTime = version;
    if (stops != nullptr) {
      entry.copyOffsets(*stops);
      entry.changed = ++inputSerial_;
    }
    return Adoption::kCurrent;
  }
  if (version < entry.spTime) return Adoption::kStale;
  entry.spId = id;
  entry.spTime = version;
  entry.clearOffsets();
  if (stops != nullptr) entry.copyOffsets(*stops);
  entry.changed = ++inputSerial_;
  return Adoption::kCurrent;
}

void EtaFused::processStopOffset(const StopShape& s) {
  if (debugTraceOn()) {
    debugTrace(getName(),
               "Add stop offsets, shapeId=" + std::to_string(s.journeyShapeInJourneyPattern_ID) +
                   ", shapeVersionTime=" + std::to_string(s.shapeVersionTime) +
                   ", journeyPattern=" + s.journeyPatternRef.toUTF8() +
                   ", size=" + std::to_string(s.location.size()));
  }
  adoptShape(s.journeyPatternRef, s.journeyShapeInJourneyPattern_ID, s.shapeVersionTime, &s);
}

namespace {

// Updates the end time of a stop entry from a record leaving the stop (setEnd) or its begin time
// from a record reaching it; an entry of another shape or journey pattern, or with both times set
// and out of order, first forgets the other time. A time not yet set is no time: were it "earlier"
// than the other, the usual order A -> S, S -> B would always forget the begin time at A.
void updateStopEntry(EtaRecordMap& entries, const EtaRecordKey& key, PatternKey jp, FLQ::int64 sp,
                     FLQ::uint32 expire, const FLQ::timestamp& time, FLQ::float32 confidence,
                     bool setEnd) {
  auto [entry, inserted] = entries.tryEmplace(key);
  EtaRecordValue& e = *entry;
  if (inserted || e.spId != sp || e.jpId != jp ||
      (isSet(e.eTime) && isSet(e.bTime) && e.eTime < e.bTime)) {
    (setEnd ? e.bTime : e.eTime) = FLQ::timestamp();
    e.spId = sp;
    e.jpId = jp;
  }
  e.expires = expire;
  (setEnd ? e.eTime : e.bTime) = time;
  e.confidence = confidence;
}

}  // namespace

void EtaFused::processEtaRecord(const EtaRecord& r) {
  if (debugTraceOn()) {
    debugTrace(getName(),
               "Add ETA Record, shapeId=" + std::to_string(r.journeyShapeInJourneyPattern_ID) +
                   ", shapeVersionTime=" + std::to_string(r.shapeVersionTime) +
                   ", journeyPattern=" + r.journeyPatternRef.toUTF8() + ", vehicleJourney=" +
                   r.datedVehicleJourneyRef.toUTF8() + ", methodId=" + std::to_string(r.methodId) +
                   ", expire=" + std::to_string(r.expire) + ", beginStop=" + r.beginStop.toUTF8() +
                   ", endStop=" + r.endStop.toUTF8() + ", beginTime=" + FLQ::toText(r.beginTime) +
                   ", endTime=" + FLQ::toText(r.endTime) +
                   ", confidence=" + FLQ::toText(r.confidence));
  }
  const FLQ::int64 sp = r.journeyShapeInJourneyPattern_ID;
  if (sp != noJourneyShape &&
      adoptShape(r.journeyPatternRef, sp, r.shapeVersionTime, nullptr) == Adoption::kStale) {
    return;
  }
  const EtaRecordKey key{journeyKeys_.id(r.datedVehicleJourneyRef), r.methodId};
  const PatternKey jp = patternKeys_.id(r.journeyPatternRef);
  const std::uint64_t serial = ++inputSerial_;
  etaRecords[VjLinkKey{r.beginStop, r.endStop}][key] =
      EtaRecordValue{jp, r.expire, sp, r.beginTime, r.endTime, r.confidence};
  EtaRecordMap& begin = dwellRecords[r.beginStop];
  updateStopEntry(begin, key, jp, sp, r.expire, r.endTime, r.confidence, /*setEnd=*/true);
  begin.setChanged(serial);
  EtaRecordMap& end = dwellRecords[r.endStop];
  updateStopEntry(end, key, jp, sp, r.expire, r.beginTime, r.confidence, /*setEnd=*/false);
  end.setChanged(serial);
}

void EtaFused::processVehicleOffset(const Position& p) {
  if (debugTraceOn()) {
    debugTrace(
        getName(),
        "Track vehicle, recordTime=" + FLQ::toText(p.time) + ", vehicle=" + p.vehicle.toUTF8() +
            ", shapeId=" + std::to_string(p.journeyShapeInJourneyPattern_ID) +
            ", shapeVersionTime=" + std::to_string(p.shapeVersionTime) + ", journeyPattern=" +
            p.journeyPatternRef.toUTF8() + ", vehicleJourney=" + p.datedVehicleJourneyRef.toUTF8() +
            ", offset=" + FLQ::toText(p.offset) + ", onRoute=" + (p.onRoute ? "true" : "false"));
  }
  // A position far ahead of the wall clock would become the clock of every expiry and age.
  if (futurePositions_.drops(p.vehicle, p.datedVehicleJourneyRef, p.time)) return;
  if (p.time > mostRecentRecordTime) mostRecentRecordTime = p.time;
  const FLQ::int64 sp = p.journeyShapeInJourneyPattern_ID;
  if (sp != noJourneyShape &&
      adoptShape(p.journeyPatternRef, sp, p.shapeVersionTime, nullptr) == Adoption::kStale) {
    if (debugTraceOn()) {
      debugTrace(getName(), "Ignore vehicle with older shape, recordTime=" + FLQ::toText(p.time) +
                                ", vehicleId=" + p.vehicle.toUTF8());
    }
    return;
  }
  auto [it, inserted] = vehicleOffsets.try_emplace(p.vehicle);
  VehicleRecordValue& v = it->second;
  if (inserted || !(p.time < v.recordTime)) {
    if (!inserted &&
        (v.vjId != p.datedVehicleJourneyRef || v.jpId != p.journeyPatternRef || v.spId != sp)) {
      v.offRoute = 0;
      v.onRoute = 0;
    }
    v.recordTime = p.time;
    if (inserted || v.vjId != p.datedVehicleJourneyRef) {
      v.vjId = p.datedVehicleJourneyRef;
      v.vjKey = journeyKeys_.id(v.vjId);
    }
    if (inserted || v.jpId != p.journeyPatternRef) {
      v.jpId = p.journeyPatternRef;
      v.jpKey = patternKeys_.id(v.jpId);
    }
    v.spId = sp;
    v.offset = p.offset;
    v.dFrame = p.dataFrameRef;
    (p.onRoute ? v.onRoute : v.offRoute) += 1;
    v.lastOnRoute = p.onRoute;
    v.changed = ++inputSerial_;
  }
  if (etaUpdateInterval == 0) {
    updateVehicleETA(it);
  } else {
    const FLQ::int64 elapsed = FLQ::Functions::Time::getCPUCounterInNanoSeconds() - timeLastSubmit;
    if (elapsed > static_cast<FLQ::int64>(etaUpdateInterval) * kNanosPerSecond) updateAllETA();
  }
  checkGarbageCollection();
}

void EtaFused::checkGarbageCollection() {
  if (FLQ::Functions::Time::getCPUCounterInNanoSeconds() - timeLastGc <
      kGcIntervalSeconds * kNanosPerSecond) {
    return;
  }
  if (debugTraceOn()) {
    debugTrace(getName(),
               "run garbage collection, mostRecentRecordTime=" + FLQ::toText(mostRecentRecordTime));
  }
  for (auto it = vehicleOffsets.begin(); it != vehicleOffsets.end();) {
    const bool tooOld =
        mostRecentRecordTime > plusSeconds(it->second.recordTime, kMaxVehicleAgeSeconds);
    it = tooOld ? vehicleOffsets.erase(it) : std::next(it);
  }
  // An entry still without end time counts from time zero and goes.
  auto collect = [this](auto& maps) {
    for (auto link = maps.begin(); link != maps.end();) {
      EtaRecordMap& records = link->second;
      for (std::size_t i = 0; i < records.size();) {
        const EtaRecordValue& r = records.value(i);
        if (expired(r, mostRecentRecordTime)) {
          records.eraseAt(i);
        } else {
          ++i;
        }
      }
      link = records.empty() ? maps.erase(link) : std::next(link);
    }
  };
  collect(etaRecords);
  collect(dwellRecords);
  sweepKeys();
  timeLastGc = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
}

void EtaFused::sweepKeys() {
  for (const auto& [id, v] : vehicleOffsets) {
    journeyKeys_.keep(v.vjKey);
    patternKeys_.keep(v.jpKey);
  }
  auto keep = [this](const auto& maps) {
    for (const auto& [where, records] : maps) {
      for (std::size_t i = 0; i < records.size(); ++i) {
        journeyKeys_.keep(records.key(i).journey);
        patternKeys_.keep(records.value(i).jpId);
      }
    }
  };
  keep(etaRecords);
  keep(dwellRecords);
  journeyKeys_.sweep();
  patternKeys_.sweep();
}

const JourneyPatternValue* EtaFused::journeyPattern(const FLQ::ustring& journeyPatternRef) const {
  auto it = journeyPatterns.find(journeyPatternRef);
  return it == journeyPatterns.end() ? nullptr : &it->second;
}

const EtaRecordMap* EtaFused::linkRecords(const FLQ::ustring& begin,
                                          const FLQ::ustring& end) const {
  auto it = etaRecords.find(VjLinkKey{begin, end});
  return it == etaRecords.end() ? nullptr : &it->second;
}

const EtaRecordMap* EtaFused::stopRecords(const FLQ::ustring& stopRef) const {
  auto it = dwellRecords.find(stopRef);
  return it == dwellRecords.end() ? nullptr : &it->second;
}

const VehicleRecordValue* EtaFused::vehicle(const FLQ::ustring& id) const {
  auto it = vehicleOffsets.find(id);
  return it == vehicleOffsets.end() ? nullptr : &it->second;
}

FLQ_REGISTER_OPERATOR("etaFused::EtaFused", etaFused::EtaFused);

}  // namespace etaFused
