// etaFused::EtaFused: the forecast of one vehicle, and of all of them.
//
// A record's weight: c * sqrt(onRoute / n) * fVj * fJp / sqrt(|ageEta| / etaDecay + 1)
// / sqrt(|ageAvl| / avlDecay + 1), with c the producer's confidence (<= 0 or NaN weighs 0), n the
// vehicle's positions, fVj the penalty for another dated journey, fJp the penalty for another
// journey pattern or (same pattern) another shape, and the ages in whole seconds against
// mostRecentRecordTime. The factors that depend on the vehicle only are computed once per vehicle;
// the product keeps this order so its rounding does not depend on that.
//
// The walk from the vehicle's position over the links of its pattern's stops: per link the mean
// travel time of its records weighted as above (or of the N heaviest), of which the first link
// ahead contributes the share lying ahead of the vehicle; the variance of the link's travel times
// and of the dwell at its end stop accumulates; a stop's confidence is the mean weight of its
// link's records damped by the accumulated standard deviation in minutes. The walk stops at the
// first link without records (BQRZW0094I) or without positive total weight (BQRZW0095I); the stops
// before it are still sent.
//
// With every record counting (topNConfidence 0) and the walk reports off, a link's sums are not
// formed record by record for each vehicle: at 5,000 timetable records a link, that was ten
// thousand vehicles times the links ahead times 5,000 records at every full computation. A record's
// weight is c x etaFactor (the same for every vehicle at one mostRecentRecordTime) times the
// vehicle's factors, fVj and fJp, and fJp takes one value per (journey pattern, shape) group. So
// each link and stop keeps, per group, the sums of c x etaFactor (times the travel time, and its
// square), formed again only when mostRecentRecordTime or the records have changed; a vehicle's
// sums are its factors times, per group, fJp x (vjWeight x the group's sums + (1 - vjWeight) x
// those of its own journey's records, found through the key index). The sums come out in another
// order than record by record, equal to the last few bits.
#include <algorithm>
#include <cmath>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "lib/logging/ZWLogger.h"
#include "operators/eta/common/DebugTrace.h"
#include "operators/eta/common/EtaTime.h"
#include "operators/eta/eta-fusion/EtaFused.h"
#include "operators/eta/eta-fusion/FusionLog.h"
#include "platform/runtime/Time.h"

namespace etaFused {
namespace {

constexpr const char* kSource = "ETAFusion::updateVehicleETA";
constexpr FLQ::int64 kMaxDwellSeconds = 3600;
// How far before its pattern's last stop an off-route position still counts as past that stop.
// The stops' offsets are sums of the network's link lengths, the shape's offsets the geodesic
// lengths of its rounded vertices: at the end of a shape cut at the last stop they differ by
// centimetres (rounding) to metres (a network whose link lengths are not the geodesic ones), either
// way. 20 m is the tolerance within which the measured records count a stop as passed.
constexpr FLQ::float64 kLastStopTolerance_m = 20;

// a - b in whole seconds, rounded down.
FLQ::int64 floorSecondsBetween(const FLQ::timestamp& a, const FLQ::timestamp& b) {
  FLQ::int64 s = a.getSeconds() - b.getSeconds();
  if (a.getNanoseconds() < b.getNanoseconds()) --s;
  return s;
}

const ZWLogger::ZWLogLevel& infoLevel() { return ZWLogger::ZWLogLevel::info; }

// A position beyond the end of its shape projects onto that end (the nearest point of the
// polyline), which on a shape cut at the last stop lies at or a little short of the last stop's
// offset: the walk would take the last stop as ahead of a bus already past it, arriving
// milliseconds after the position. Such a position lies off route, its distance from the shape
// being that from the shape's end; an on-route position there is at the last stop and keeps it
// ahead, as does an off-route one short of the tolerance.
bool pastLastStop(const VehicleRecordValue& v,
                  const std::vector<std::pair<FLQ::ustring, FLQ::float64>>& stops) {
  return !v.lastOnRoute && !(v.offset < stops.back().second - kLastStopTolerance_m);
}

}  // namespace

EtaFused::VehicleWeights EtaFused::vehicleWeights(const VehicleRecordValue& v) const {
  VehicleWeights vw;
  const FLQ::uint32 n = v.onRoute + v.offRoute;
  if (n == 0) return vw;
  vw.positions = true;
  vw.onRouteShare = std::sqrt(static_cast<FLQ::float64>(v.onRoute) / n);
  const FLQ::int64 ageAvl = floorSecondsBetween(mostRecentRecordTime, v.recordTime);
  vw.avlFactor = 1 / std::sqrt(std::abs(static_cast<FLQ::float64>(ageAvl)) /
                                   static_cast<FLQ::float64>(avlDecay) +
                               1);
  return vw;
}

// Called for every record on a walk: inline, so the walk's loops keep their values in registers.
inline FLQ::float64 EtaFused::weigh(const EtaRecordKey& k, const EtaRecordValue& e,
                                    const VehicleRecordValue& v, const VehicleWeights& vw) const {
  if (!vw.positions) return 0;
  const FLQ::float32 c = e.confidence;
  if (!(c > 0)) return 0;
  const FLQ::int64 ageEta = floorSecondsBetween(mostRecentRecordTime, e.eTime);
  const FLQ::float64 fVj = k.journey == v.vjKey ? 1 : vjWeight;
  const FLQ::float64 fJp = e.jpId != v.jpKey ? jpWeight : (e.spId == v.spId ? 1 : spWeight);
  const FLQ::float64 etaFactor = 1 / std::sqrt(std::abs(static_cast<FLQ::float64>(ageEta)) /
                                                   static_cast<FLQ::float64>(etaDecay) +
                                               1);
  return static_cast<FLQ::float64>(c) * vw.onRouteShare * fVj * fJp * etaFactor * vw.avlFactor;
}

FLQ::float64 EtaFused::confidenceLevel(const EtaRecordKey& k, const EtaRecordValue& e,
                                       const VehicleRecordValue& v) const {
  return weigh(k, e, v, vehicleWeights(v));
}

template <typename Counts>
void EtaFused::ageRecords(EtaRecordMap& records, Counts counts) {
  EtaRecordMap::Aged& aged = records.aged();
  aged.at = mostRecentRecordTime;
  aged.version = records.version();
  aged.records.reserve(records.size());  // exactly: resize alone would double it as a link grows
  aged.records.resize(records.size());
  aged.groups.clear();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const EtaRecordValue& e = records.value(i);
    AgedRecord& a = aged.records[i];
    a.counts = counts(e);
    if (!a.counts) continue;
    a.travel_s = static_cast<FLQ::float64>(e.eTime.getSeconds() - e.bTime.getSeconds());
    a.weight = 0;
    if (e.confidence > 0) {
      const FLQ::int64 ageEta = floorSecondsBetween(mostRecentRecordTime, e.eTime);
      a.weight = static_cast<FLQ::float64>(e.confidence) /
                 std::sqrt(std::abs(static_cast<FLQ::float64>(ageEta)) /
                               static_cast<FLQ::float64>(etaDecay) +
                           1);
    }
    // A link holds the records of a few patterns and shapes: a linear search is the cheapest.
    std::size_t g = 0;
    while (g < aged.groups.size() &&
           (aged.groups[g].jpId != e.jpId || aged.groups[g].spId != e.spId)) {
      ++g;
    }
    if (g == aged.groups.size()) aged.groups.push_back({e.jpId, e.spId});
    a.group = static_cast<FLQ::uint32>(g);
    WeightGroup& sums = aged.groups[g];
    sums.m += 1;
    sums.W += a.weight;
    sums.WT += a.weight * a.travel_s;
    sums.WT2 += a.weight * a.travel_s * a.travel_s;
  }
}

void EtaFused::ageLink(EtaRecordMap& records) {
  EtaRecordMap::Aged& aged = records.aged();
  if (aged.version == records.version() && aged.at == mostRecentRecordTime) return;
  for (std::size_t i = 0; i < records.size();) {
    if (expired(records.value(i), mostRecentRecordTime)) {
      records.eraseAt(i);
    } else {
      ++i;
    }
  }
  ageRecords(records, [](const EtaRecordValue&) { return true; });
}

void EtaFused::ageStop(EtaRecordMap& records) {
  EtaRecordMap::Aged& aged = records.aged();
  if (aged.version == records.version() && aged.at == mostRecentRecordTime) return;
  ageRecords(records, [this](const EtaRecordValue& e) {
    return isSet(e.eTime) && isSet(e.bTime) &&
           e.eTime.getSeconds() - e.bTime.getSeconds() <= kMaxDwellSeconds &&
           !(e.eTime < e.bTime) && !expired(e, mostRecentRecordTime);
  });
}

// W of a vehicle = onRouteShare x avlFactor x sum over groups of fJp x (vjWeight x the group's W
// + (1 - vjWeight) x the W of the vehicle's own journey's records in it), and so WT and WT2.
EtaFused::LinkSums EtaFused::groupSums(const EtaRecordMap& records, const VehicleRecordValue& v,
                                       const VehicleWeights& vw, bool ownPattern) const {
  const EtaRecordMap::Aged& aged = records.aged();
  auto penalty = [&](const WeightGroup& g) -> FLQ::float64 {
    return g.jpId != v.jpKey ? jpWeight : (g.spId == v.spId ? 1 : spWeight);
  };
  LinkSums all;
  for (const WeightGroup& g : aged.groups) {
    if (ownPattern && g.jpId != v.jpKey) continue;
    const FLQ::float64 f = penalty(g);
    all.m += g.m;
    all.W += f * g.W;
    all.WT += f * g.WT;
    all.WT2 += f * g.WT2;
  }
  LinkSums own;
  for (const FLQ::uint32 method : records.methods()) {
    const std::size_t i = records.find({v.vjKey, method});
    if (i == records.size() || !aged.records[i].counts) continue;
    const AgedRecord& a = aged.records[i];
    const WeightGroup& g = aged.groups[a.group];
    if (ownPattern && g.jpId != v.jpKey) continue;
    const FLQ::float64 w = penalty(g) * a.weight;
    own.W += w;
    own.WT += w * a.travel_s;
    own.WT2 += w * a.travel_s * a.travel_s;
  }
  const FLQ::float64 vehicle = vw.positions ? vw.onRouteShare * vw.avlFactor : 0;
  LinkSums sums;
  sums.m = all.m;
  sums.W = vehicle * (vjWeight * all.W + (1 - vjWeight) * own.W);
  sums.WT = vehicle * (vjWeight * all.WT + (1 - vjWeight) * own.WT);
  sums.WT2 = vehicle * (vjWeight * all.WT2 + (1 - vjWeight) * own.WT2);
  return sums;
}

void EtaFused::weighLink(EtaRecordMap& records, const VjLinkKey& link, const VehicleRecordValue& v,
                         const VehicleWeights& vw, LinkSums& sums) {
  // The walk reports name every record, so they weigh a record at a time.
  if (topNConfidence == 0 && !walkReportsOn()) {
    ageLink(records);
    sums = groupSums(records, v, vw, /*ownPattern=*/false);
    return;
  }
  ranked_.clear();
  auto add = [&sums](FLQ::float64 w, FLQ::float64 d) {
    sums.m += 1;
    sums.W += w;
    sums.WT += w * d;
    sums.WT2 += w * d * d;
  };
  for (std::size_t i = 0; i < records.size();) {
    const EtaRecordKey& k = records.key(i);
    const EtaRecordValue& e = records.value(i);
    if (expired(e, mostRecentRecordTime)) {
      if (walkReportsOn()) {
        ZWLogV(kSource, infoLevel(), "BQRZW0096I", "%u%s%s", k.methodId,
               link.beginStop.toUTF8().c_str(), link.endStop.toUTF8().c_str());
        walkReportLine("BQRZW0096I, u->first.get_field1()=" + std::to_string(k.methodId) +
                       ", s1->first=" + link.beginStop.toUTF8() +
                       ", s2->first=" + link.endStop.toUTF8());
      }
      records.eraseAt(i);
      continue;
    }
    const auto d = static_cast<FLQ::float64>(e.eTime.getSeconds() - e.bTime.getSeconds());
    const FLQ::float64 w = weigh(k, e, v, vw);
    if (!(w > 0) && walkReportsOn()) {
      ZWLogV(kSource, infoLevel(), "BQRZW0097I", "%u%s%s%e", k.methodId,
             link.beginStop.toUTF8().c_str(), link.endStop.toUTF8().c_str(), w);
      walkReportLine("BQRZW0097I,u->first.get_field1()=" + std::to_string(k.methodId) +
                     ", s1->first=" + link.beginStop.toUTF8() +
                     ", s2->first=" + link.endStop.toUTF8());
    }
    if (topNConfidence == 0) {
      add(w, d);
    } else {
      ranked_.push_back({w, d});
    }
    ++i;
  }
  if (topNConfidence > 0) {
    std::stable_sort(ranked_.begin(), ranked_.end());
    const std::size_t n = std::min<std::size_t>(topNConfidence, ranked_.size());
    for (std::size_t i = 0; i < n; ++i) add(ranked_[i].confidence, ranked_[i].travelTime);
  }
}

// The variance of the dwell times at `stop` of the stop entries that count for v; 0 without any.
// Expired entries stay: the garbage collection removes them.
FLQ::float64 EtaFused::dwellVariance(const FLQ::ustring& stop, const VehicleRecordValue& v,
                                     const VehicleWeights& vw) {
  auto found = dwellRecords.find(stop);
  if (found == dwellRecords.end()) return 0;
  EtaRecordMap& entries = found->second;
  if (topNConfidence == 0) {
    ageStop(entries);
    const LinkSums s = groupSums(entries, v, vw, /*ownPattern=*/true);
    if (!(s.W > 0)) return 0;
    const FLQ::float64 avgD = s.WT / s.W;
    return s.WT2 / s.W - avgD * avgD;
  }
  FLQ::float64 Wd = 0, WdD = 0, WdD2 = 0;
  auto add = [&](FLQ::float64 w, FLQ::float64 dd) {
    Wd += w;
    WdD += w * dd;
    WdD2 += w * dd * dd;
  };
  ranked_.clear();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const EtaRecordKey& k = entries.key(i);
    const EtaRecordValue& e = entries.value(i);
    if (!isSet(e.eTime) || !isSet(e.bTime)) continue;
    if (e.eTime.getSeconds() - e.bTime.getSeconds() > kMaxDwellSeconds) continue;
    if (e.eTime < e.bTime) continue;
    if (expired(e, mostRecentRecordTime)) continue;
    if (e.jpId != v.jpKey) continue;
    const auto dd = static_cast<FLQ::float64>(e.eTime.getSeconds() - e.bTime.getSeconds());
    const FLQ::float64 w = weigh(k, e, v, vw);
    if (topNConfidence == 0) {
      add(w, dd);
    } else {
      ranked_.push_back({w, dd});
    }
  }
  if (topNConfidence > 0) {
    std::stable_sort(ranked_.begin(), ranked_.end());
    const std::size_t n = std::min<std::size_t>(topNConfidence, ranked_.size());
    for (std::size_t i = 0; i < n; ++i) add(ranked_[i].confidence, ranked_[i].travelTime);
  }
  if (!(Wd > 0)) return 0;
  const FLQ::float64 avgD = WdD / Wd;
  return WdD2 / Wd - avgD * avgD;
}

bool EtaFused::restsOnSubmitted(const VehicleRecordValue& v, const JourneyPatternValue& jp) const {
  if (v.submitted == 0 || v.changed > v.submitted || jp.changed > v.submitted) return false;
  const auto& S = jp.offsets;
  // A record of a link is also taken into the entries of the stop it ends at: the stops ahead
  // tell of the links ahead too.
  for (std::size_t i = 1; i < S.size(); ++i) {
    if (v.offset > S[i].second) continue;
    auto stop = dwellRecords.find(S[i].first);
    if (stop != dwellRecords.end() && stop->second.changed() > v.submitted) return false;
  }
  return true;
}

bool EtaFused::updateVehicleETA(VehicleMap::iterator& entry, bool unlessAtRest) {
  const FLQ::ustring& id = entry->first;
  const VehicleRecordValue& v = entry->second;
  if (mostRecentRecordTime > plusSeconds(v.recordTime, kMaxVehicleAgeSeconds)) {
    entry = vehicleOffsets.erase(entry);
    return false;
  }
  auto pattern = journeyPatterns.find(v.jpId);
  if (pattern == journeyPatterns.end()) return true;
  const JourneyPatternValue& jp = pattern->second;
  if (jp.spId != v.spId && v.spId != noJourneyShape) return true;
  const auto& S = jp.offsets;
  if (S.empty() || !(v.offset > S.front().second)) return true;
  if (pastLastStop(v, S)) {
    if (debugTraceOn()) {
      debugTrace(getName(), "vehicle past its last stop, recordTime=" + FLQ::toText(v.recordTime) +
                                ", vehicleId=" + id.toUTF8());
    }
    return true;
  }
  if (unlessAtRest && restsOnSubmitted(v, jp)) return true;

  EtaForecast& f = forecast_;
  f.datedVehicleJourneyRef = v.vjId;
  f.dataFrameRef = v.dFrame;
  f.vehicle = id;
  f.offset = v.offset;
  f.time = v.recordTime;
  f.forecastTime = FLQ::Functions::Time::getTimestamp();
  f.eta.clear();
  if (debugTraceOn()) {
    debugTrace(getName(), "calculate ETA, recordTime=" + FLQ::toText(v.recordTime) +
                              ", vehicleId=" + id.toUTF8());
  }

  const VehicleWeights vw = vehicleWeights(v);
  FLQ::timestamp t = v.recordTime;
  FLQ::float64 pos = v.offset;
  FLQ::float64 var = 0;
  FLQ::int32 seq = 0;
  bool stopped = false;
  for (std::size_t i = 0; i + 1 < S.size(); ++i) {
    const auto& [stop1, offset1] = S[i];
    const auto& [stop2, offset2] = S[i + 1];
    if (pos > offset2) continue;
    seq += 1;
    auto link = etaRecords.find(jp.links[i]);
    if (link == etaRecords.end()) {
      if (walkReportsOn()) {
        ZWLogV(kSource, infoLevel(), "BQRZW0094I", "%s%s%s", v.vjId.toUTF8().c_str(),
               stop1.toUTF8().c_str(), stop2.toUTF8().c_str());
        walkReportLine("BQRZW0094I, i->second.vjId=" + v.vjId.toUTF8() +
                       ", s1->first=" + stop1.toUTF8() + ", s2->first=" + stop2.toUTF8());
      }
      stopped = true;
      break;
    }
    LinkSums sums;
    weighLink(link->second, jp.links[i], v, vw, sums);
    if (!(sums.W > 0)) {
      if (walkReportsOn()) {
        ZWLogV(kSource, infoLevel(), "BQRZW0095I", "%s%s%s", v.vjId.toUTF8().c_str(),
               stop1.toUTF8().c_str(), stop2.toUTF8().c_str());
        walkReportLine("BQRZW0095I,i->second.vjId=" + v.vjId.toUTF8() +
                       ", s1->first=" + stop1.toUTF8() + ", s2->first=" + stop2.toUTF8());
      }
      stopped = true;
      break;
    }
    const FLQ::float64 avg = sums.WT / sums.W;
    // Two stops at one offset would make the share 0 / 0: the whole (zero-length) link counts.
    const FLQ::float64 span = offset2 - offset1;
    const FLQ::float64 share = span == 0 ? 1 : (offset2 - pos) / span;
    t = addSeconds(t, avg * share, t.getMachineId());
    var += sums.WT2 / sums.W - avg * avg;
    var += dwellVariance(stop2, v, vw);
    FLQ::float64 conf = sums.W / sums.m;
    if (!(var < 0)) conf = conf / std::sqrt(std::sqrt(var) / 60 + 1);
    auto& stopEta = f.eta.emplace_back();
    stopEta.stop = stop2;
    stopEta.seq = seq;
    stopEta.arrive = t;
    stopEta.depart = t;
    stopEta.confidence = static_cast<FLQ::float32>(conf);
    pos = offset2;
  }
  if (stopped && walkReportsOn()) {
    ZWLogV(kSource, infoLevel(), "BQRZW0090I", "%s", v.vjId.toUTF8().c_str());
    walkReportLine("BQRZW0090I,i->second.vjId=" + v.vjId.toUTF8());
  }
  if (!f.eta.empty()) {
    entry->second.submitted = inputSerial_;
    submit(f, 0);
  }
  return true;
}

void EtaFused::updateAllETA(bool inTurns) {
  if (!inTurns || !isMultiThreadedOnInputs()) {
    FLQ::AutoPortMutex lock(autoPortMutex, *this);
    traceUpdateAll();
    for (auto it = vehicleOffsets.begin(); it != vehicleOffsets.end();) {
      if (updateVehicleETA(it, /*unlessAtRest=*/true)) ++it;
    }
    timeLastSubmit = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
    return;
  }
  // A vehicle per turn of the lock, by id: the positions handled between two turns may insert
  // vehicles and so move the others in the map. After each turn the handlers waiting for the lock
  // take it first (a mutex does not hand itself over, so the loop would take it back at once).
  std::vector<FLQ::ustring> ids;
  {
    FLQ::AutoPortMutex lock(autoPortMutex, *this);
    traceUpdateAll();
    ids.reserve(vehicleOffsets.size());
    for (const auto& entry : vehicleOffsets) ids.push_back(entry.first);
  }
  for (const FLQ::ustring& id : ids) {
    {
      FLQ::AutoPortMutex lock(autoPortMutex, *this);
      auto it = vehicleOffsets.find(id);
      if (it != vehicleOffsets.end()) updateVehicleETA(it, /*unlessAtRest=*/true);
    }
    while (waitingInputs_.load(std::memory_order_relaxed) > 0) std::this_thread::yield();
  }
  FLQ::AutoPortMutex lock(autoPortMutex, *this);
  timeLastSubmit = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
}

void EtaFused::traceUpdateAll() const {
  if (debugTraceOn()) {
    debugTrace(getName(), "update and submit all ETA, mostRecentRecordTime=" +
                              FLQ::toText(mostRecentRecordTime));
  }
}

}  // namespace etaFused
