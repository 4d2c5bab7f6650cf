// Measured link records: a vehicle's consecutive positions on its journey shape give the passing
// times of the stops between them, and two consecutive stops passed give one EtaRecord.
//
// A position P of a vehicle whose pattern entry is complete and of P's shape id moves its track T
// in one of three ways:
//  - a new track (none yet, another pattern, a newer shape, P not later than T, or P 20 m or more
//    behind T): T restarts at P with no stop passed, and nothing is emitted across the restart;
//  - a forward move: the move gets a plausibility weight from its time step and its distance, and a
//    speed; when the weight is positive and the speed below 50 m/s, every stop from 20 m behind T
//    to 20 m beyond P gets a passing time interpolated linearly between T and P (a record for each
//    stop that follows the stop passed before it), and the speed is blended into the state of each
//    shape segment the move covers, by weight and covered fraction; then T moves to P;
//  - a small backward move (less than 20 m): T's offset becomes the mean of both; times and stops
//    stay.
// Segments are found by walking the vertex offsets of the packed shape from T's segment; a segment
// is named by the packed words of its two vertices, so equal geometry of two patterns shares state.
#include "operators/eta/eta-measured/EtaMeasuredRecord.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "operators/eta/common/DebugTrace.h"
#include "operators/eta/common/EtaTime.h"
#include "operators/eta/eta-measured/ShapeVertex.h"
#include "platform/geodesy-binding/GeodesyBinding.h"
#include "platform/runtime/Time.h"

namespace etaFused {
namespace {

constexpr FLQ::int16 kCategory = 0;  // every link state lives under this category
// Position weight: wTime = exp(c0 exp(c1 dTime)) (1 - exp(c2 exp(c3 dTime))) falls for a time
// step near 0 and for one of many minutes; wOffset = 1 - exp(c4 exp(c5 dOffset)) for moves of
// kilometres.
constexpr double wCoefficient[6] = {-5.0, -0.2, -1000.0, -0.02, -1000.0, -0.001};
// Link smoothing: how much of a new speed a link state takes, by seconds since its last update.
constexpr double aCoefficient[3] = {0.5, -15.0, -0.002};
constexpr double kSpeedLimit = 50.0;                   // m/s, not included
constexpr FLQ::int64 kTrackAge_s = 1800;               // tracks older than this are swept
constexpr FLQ::int64 kGcInterval_ns = 600000000000LL;  // monotonic time between sweeps

// A timestamp in the runtime's text form on a trace stream.
struct Ts {
  const FLQ::timestamp& t;
  friend std::ostream& operator<<(std::ostream& out, const Ts& ts) {
    return out << FLQ::toText(ts.t);
  }
};

offset_t vertexOffset(const geometry_t& geometry, FLQ::uint64 k) {
  return GIS::shapeOffsetAt(geometry, k);
}

}  // namespace

EtaMeasuredRecord::EtaMeasuredRecord(FLQ::OperatorContext& context)
    : Operator(context),
      maxPositionLeadSeconds_(getRTC<FLQ::int64>(FuturePositionGuard::kSetting,
                                                 FuturePositionGuard::kDefaultLeadSeconds,
                                                 FuturePositionGuard::kLeadRange)),
      futurePositions_(getName(), maxPositionLeadSeconds_, getCustomMetric("nFuturePositions")) {
  initRTC("methodId", methodId_);
  initRTC("expire", expire_);
  parameters_.add("methodId", methodId_);
  parameters_.add("expire", expire_);
  parameters_.add(FuturePositionGuard::kSetting, maxPositionLeadSeconds_);
}

void EtaMeasuredRecord::process(const FLQ::Tuple& tuple, FLQ::uint32 port) {
  FLQ::AutoPortMutex lock(autoPortMutex, *this);
  switch (port) {
    case 0:
      stops_.assignFrom(tuple);
      processStopOffset(stops_);
      break;
    case 1:
      shape_.assignFrom(tuple);
      processJourneyShape(shape_);
      break;
    case 2: {
      position_.assignFrom(tuple);
      processVehicleOffset(position_);
      const FLQ::int64 timeNow = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
      if (timeNow - timeLastGc > kGcInterval_ns) stateGarbageCollection();
      break;
    }
    default:
      break;
  }
}

void EtaMeasuredRecord::processStopOffset(const JourneyStopShape& s) {
  auto it = journeyPattern.find(s.journeyPatternRef);
  if (it == journeyPattern.end()) {
    journeyPattern.emplace(s.journeyPatternRef,
                           journey_pattern_t(s.journeyShapeInJourneyPattern_ID, s.shapeVersionTime,
                                             s.location.begin(), s.location.end()));
  } else {
    it->second.update(s.journeyShapeInJourneyPattern_ID, s.shapeVersionTime, s.location.begin(),
                      s.location.end());
  }
  debugTraceBuilt("processStopOffset", [&](std::ostream& out) {
    out << "Add stop list shapeId=" << s.journeyShapeInJourneyPattern_ID
        << ", shapeVersionTime=" << s.shapeVersionTime << ", journeyPattern=" << s.journeyPatternRef
        << ", numStops=" << s.location.size();
  });
}

// `s` is this operator's own copy of the record: its words move into the entry.
void EtaMeasuredRecord::processJourneyShape(JourneyShape& s) {
  auto it = journeyPattern.find(s.journeyPatternRef);
  if (it == journeyPattern.end()) {
    journeyPattern.emplace(s.journeyPatternRef,
                           journey_pattern_t(s.journeyShapeInJourneyPattern_ID, s.shapeVersionTime,
                                             std::move(s.shape)));
  } else {
    it->second.update(s.journeyShapeInJourneyPattern_ID, s.shapeVersionTime, std::move(s.shape));
  }
  debugTraceBuilt("processJourneyShape", [&](std::ostream& out) {
    out << "Add journey shape shapeId=" << s.journeyShapeInJourneyPattern_ID
        << ", shapeVersionTime=" << s.shapeVersionTime
        << ", journeyPattern=" << s.journeyPatternRef;
  });
}

void EtaMeasuredRecord::processVehicleOffset(const BusPositionRecord& p) {
  const recordTime_t& thisTime = p.time;
  const offset_t thisOffset = p.offset;
  // A position far ahead of the wall clock would date every track stale at the next sweep.
  if (futurePositions_.drops(p.vehicle, p.datedVehicleJourneyRef, thisTime)) return;
  if (thisTime > mostRecentRecordTime) mostRecentRecordTime = thisTime;
  debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
    out << "Process vehicle, recordTime=" << Ts{thisTime} << ", vehicle=" << p.vehicle
        << ", shapeId=" << p.journeyShapeInJourneyPattern_ID
        << ", shapeVersionTime=" << p.shapeVersionTime << ", journeyPattern=" << p.journeyPatternRef
        << ", offset=" << thisOffset << ", onRoute=" << (p.onRoute ? "true" : "false");
  });
  if (!p.onRoute) {
    monitoredState.erase(p.vehicle);
    debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
      out << "Vehicle " << p.vehicle << " is off route. Ignore.";
    });
    return;
  }

  const auto entry = journeyPattern.find(p.journeyPatternRef);
  if (entry == journeyPattern.end()) {
    debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
      out << "Cannot find journey pattern " << p.journeyPatternRef << " for vehicle " << p.vehicle;
    });
    return;
  }
  const journey_pattern_t& e = entry->second;
  if (!e.isComplete()) {
    debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
      out << "Journey pattern " << p.journeyPatternRef << " information is incomplete";
    });
    return;
  }
  if (e.shapeId != p.journeyShapeInJourneyPattern_ID) {
    if (p.shapeVersionTime < e.shapeVersion) {
      debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
        out << "Ignore vehicle " << p.vehicle << " using older shape for " << p.journeyPatternRef;
      });
    } else {
      // The pattern's next shape is on its way; until it and its stops arrive, no records.
      debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
        out << "Remove older journey pattern " << p.journeyPatternRef;
      });
      journeyPattern.erase(entry);
    }
    return;
  }

  auto track = monitoredState.find(p.vehicle);
  bool isNewTrack = false;
  FLQ::uint64 thisSeqnum = 0;
  if (track == monitoredState.end()) {
    track = monitoredState.emplace(p.vehicle, monitored_state_t()).first;
    isNewTrack = true;
  } else if (track->second.journeyPattern != p.journeyPatternRef) {
    isNewTrack = true;
  } else if (track->second.shapeId == p.journeyShapeInJourneyPattern_ID) {
    thisSeqnum = track->second.seqnum;
  } else if (track->second.shapeVersion >= p.shapeVersionTime) {
    return;  // a position on an older shape than the track's
  } else {
    isNewTrack = true;
  }
  monitored_state_t& t = track->second;

  // The segment holding the position, walked from the track's. A geometry replaced under the same
  // shape id may have fewer vertices than the track's segment: start from its last vertex then.
  const geometry_t& geometry = e.geometry;
  const FLQ::uint64 n = GIS::shapeSize(geometry);
  if (thisSeqnum >= n) thisSeqnum = n == 0 ? 0 : n - 1;
  const FLQ::uint64 prevSeqnum = thisSeqnum;
  while (thisSeqnum + 1 < n && thisOffset > vertexOffset(geometry, thisSeqnum + 1)) ++thisSeqnum;
  while (thisSeqnum > 0 && vertexOffset(geometry, thisSeqnum) > thisOffset) --thisSeqnum;

  if (isNewTrack || !(thisTime > t.recordTime)) {
    newTrack(p, t, thisSeqnum);
  } else if (t.offset <= thisOffset) {
    forwardMove(p, t, e, prevSeqnum, thisSeqnum);
  } else if (t.offset < thisOffset + distError) {
    backwardMove(p, t, geometry, thisSeqnum);
  } else {
    newTrack(p, t, thisSeqnum);
  }
}

void EtaMeasuredRecord::forwardMove(const BusPositionRecord& p, monitored_state_t& t,
                                    const journey_pattern_t& e, FLQ::uint64 prevSeqnum,
                                    FLQ::uint64 thisSeqnum) {
  const recordTime_t& thisTime = p.time;
  const offset_t thisOffset = p.offset;
  const double dTime = static_cast<double>(thisTime.getSeconds() - t.recordTime.getSeconds());
  const double dOffset = thisOffset - t.offset;
  const double* c = wCoefficient;
  const double wTime =
      std::exp(c[0] * std::exp(c[1] * dTime)) * (1 - std::exp(c[2] * std::exp(c[3] * dTime)));
  const double wOffset = 1 - std::exp(c[4] * std::exp(c[5] * dOffset));
  const double weight = std::clamp(wTime * wOffset, 0.0, 1.0);
  debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
    out << "Track vehicle " << p.vehicle << "\n\tprev offset: " << t.offset
        << "\n\tthis offset: " << thisOffset << "\n\tprev time: " << Ts{t.recordTime}
        << "\n\tthis time: " << Ts{thisTime} << "\n\tweight: " << weight
        << "\n\tseqnum: " << thisSeqnum;
  });

  // A time step of 0 gives an infinite or undefined speed, which fails the test.
  const double speed = dOffset / dTime;
  if (weight > 0 && speed < kSpeedLimit) {
    // The same offset twice puts no stop between the positions; the next real move scans them.
    if (dOffset > 0) {
      const auto& stops = e.offsets;
      std::size_t stop = 0;
      while (stop < stops.size() && stops[stop].second + distError < t.offset) ++stop;
      for (; stop < stops.size() && stops[stop].second < thisOffset + distError; ++stop) {
        const recordTime_t stopTime =
            addSeconds(t.recordTime, (stops[stop].second - t.offset) * dTime / dOffset, 0);
        if (t.hasStop && t.stopNum + 1 == stop && stopTime > t.stopTime) {
          submitTuple(p, methodId_, stops[t.stopNum].first, stops[stop].first, t.stopTime, stopTime,
                      expire_, 1.0f);
        }
        t.update(stopTime, stop);
      }
    }
    updateLinkStates(p, t, e.geometry, prevSeqnum, thisSeqnum, speed, weight);
  }
  t.update(false, thisTime, p.journeyPatternRef, p.journeyShapeInJourneyPattern_ID,
           p.shapeVersionTime, thisOffset, thisSeqnum);
}

void EtaMeasuredRecord::updateLinkStates(const BusPositionRecord& p, const monitored_state_t& t,
                                         const geometry_t& geometry, FLQ::uint64 prevSeqnum,
                                         FLQ::uint64 thisSeqnum, FLQ::float64 speed,
                                         FLQ::float64 weight) {
  if (thisSeqnum + 1 >= GIS::shapeSize(geometry)) {
    debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
      out << "Seqnum exceeds size of route" << p.toString();
    });
    return;
  }
  const FLQ::int64 thisSecond = p.time.getSeconds();
  link_map_t& links = linkState[kCategory];
  for (FLQ::uint64 k = prevSeqnum; k <= thisSeqnum; ++k) {
    link_t thisLink;
    GIS_shapeYXAt(geometry, k, thisLink.y1, thisLink.x1);
    GIS_shapeYXAt(geometry, k + 1, thisLink.y2, thisLink.x2);
    const offset_t linkOffsetLo = vertexOffset(geometry, k);
    const offset_t linkOffsetHi = vertexOffset(geometry, k + 1);
    const offset_t linkLength = linkOffsetHi - linkOffsetLo;
    if (linkLength <= 0) continue;
    offset_t traversedLength;
    if (k == prevSeqnum) {
      traversedLength = (k == thisSeqnum ? p.offset : linkOffsetHi) - t.offset;
    } else {
      traversedLength = k == thisSeqnum ? p.offset - linkOffsetLo : linkLength;
    }

    auto [it, created] = links.try_emplace(thisLink);
    link_state_t& state = it->second;
    if (created) {
      debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
        out << "New Link: " << thisLink.y1 << "," << thisLink.x1 << "," << thisLink.y2 << ","
            << thisLink.x2 << "/" << thisSeqnum;
      });
      state.avgSpeed = state.maxSpeed = speed;
      state.obsSpeed = 0.0;
      state.updated = thisSecond;
      continue;
    }
    debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
      out << "Old Link: " << thisLink.y1 << "," << thisLink.x1 << "," << thisLink.y2 << ","
          << thisLink.x2 << "/" << thisSeqnum << "\n\tprev time: " << state.updated
          << "\tmax speed: " << state.maxSpeed << "\tavg speed: " << state.avgSpeed;
    });
    const double* a = aCoefficient;
    const double dlTime = static_cast<double>(thisSecond - state.updated);
    const double g = dlTime < 0 ? a[0] * std::exp(a[1] * std::exp(-a[2] * dlTime))
                                : 1 - a[0] * std::exp(a[1] * std::exp(a[2] * dlTime));
    const double alpha1 = std::clamp(g * weight * traversedLength / linkLength, 0.0, 1.0);
    state.avgSpeed = (1 - alpha1) * state.avgSpeed + alpha1 * speed;
    if (state.avgSpeed > state.maxSpeed) state.maxSpeed = state.avgSpeed;
    state.updated = thisSecond;
  }
}

void EtaMeasuredRecord::backwardMove(const BusPositionRecord& p, monitored_state_t& t,
                                     const geometry_t& geometry, FLQ::uint64 thisSeqnum) {
  debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
    out << "Back Track vehicle " << p.vehicle << "\n\tthis offset: " << p.offset
        << "\n\tthis time: " << Ts{p.time} << "\tseqnum: " << thisSeqnum;
  });
  const offset_t blended = 0.5 * p.offset + 0.5 * t.offset;
  const FLQ::uint64 n = GIS::shapeSize(geometry);
  FLQ::uint64 seqnum = thisSeqnum;
  while (seqnum > 0 && vertexOffset(geometry, seqnum) > blended) --seqnum;
  while (seqnum + 1 < n && blended > vertexOffset(geometry, seqnum + 1)) ++seqnum;
  t.offset = blended;
  t.seqnum = seqnum;
  ++t.count;
}

void EtaMeasuredRecord::newTrack(const BusPositionRecord& p, monitored_state_t& t,
                                 FLQ::uint64 thisSeqnum) {
  debugTraceBuilt("processVehicleOffset", [&](std::ostream& out) {
    out << "Track new vehicle " << p.vehicle << "\n\tthis offset: " << p.offset
        << "\n\tthis time: " << Ts{p.time} << "\tseqnum: " << thisSeqnum;
  });
  t.update(true, p.time, p.journeyPatternRef, p.journeyShapeInJourneyPattern_ID, p.shapeVersionTime,
           p.offset, thisSeqnum);
}

void EtaMeasuredRecord::submitTuple(const BusPositionRecord& tuple, FLQ::uint32 methodId,
                                    const FLQ::ustring& beginStop, const FLQ::ustring& endStop,
                                    const recordTime_t& beginTime, const recordTime_t& endTime,
                                    FLQ::uint32 expire, FLQ::float32 confidence) {
  out_.datedVehicleJourneyRef = tuple.datedVehicleJourneyRef;
  out_.journeyPatternRef = tuple.journeyPatternRef;
  out_.journeyShapeInJourneyPattern_ID = tuple.journeyShapeInJourneyPattern_ID;
  out_.shapeVersionTime = tuple.shapeVersionTime;
  out_.methodId = methodId;
  out_.beginStop = beginStop;
  out_.endStop = endStop;
  out_.beginTime = beginTime;
  out_.endTime = endTime;
  out_.expire = expire;
  out_.confidence = confidence;
  submit(out_, 0);
}

void EtaMeasuredRecord::stateGarbageCollection() {
  for (auto it = monitoredState.begin(); it != monitoredState.end();) {
    const recordTime_t& time = it->second.recordTime;
    const recordTime_t deadline(time.getSeconds() + kTrackAge_s, time.getNanoseconds());
    if (deadline < mostRecentRecordTime) {
      debugTraceBuilt("stateGarbageCollection",
                      [&](std::ostream& out) { out << "Remove dead track " << it->first; });
      it = monitoredState.erase(it);
    } else {
      ++it;
    }
  }
  timeLastGc = FLQ::Functions::Time::getCPUCounterInNanoSeconds();
}

FLQ_REGISTER_OPERATOR("etaFused::EtaMeasuredRecord", etaFused::EtaMeasuredRecord);

}  // namespace etaFused
