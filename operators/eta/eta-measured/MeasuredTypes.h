// Type names of etaFused::EtaMeasuredRecord and the per-vehicle and per-segment state it keeps.
//
// Units: offsets in metres along the journey shape (the unit of stop offsets and of
// GIS::shapeOffsetAt), speeds in metres per second, times as the positions' timestamps.
#pragma once

#include <cstddef>
#include <map>

#include "platform/runtime/List.h"
#include "platform/runtime/Timestamp.h"
#include "platform/runtime/Types.h"
#include "platform/runtime/Ustring.h"

namespace etaFused {

using recordTime_t = FLQ::timestamp;
using journeyPattern_t = FLQ::ustring;
using shapeId_t = FLQ::int64;
using shapeVersion_t = FLQ::uint64;
using offset_t = FLQ::float64;
using geometry_t = FLQ::list<FLQ::uint32>;  // a packed shape (platform/geodesy-binding)

// The track of one vehicle: its last accepted position on the shape, the segment holding it
// (from vertex seqnum to vertex seqnum + 1) and the last stop it passed.
struct monitored_state_t {
  recordTime_t recordTime;
  journeyPattern_t journeyPattern;
  shapeId_t shapeId = 0;
  shapeVersion_t shapeVersion = 0;
  offset_t offset = 0;
  FLQ::uint64 seqnum = 0;
  std::size_t stopNum = 0;  // index in the pattern's stop list of the last stop passed
  recordTime_t stopTime;    // its passing time
  bool hasStop = false;     // stopNum and stopTime hold a stop of the current track
  FLQ::uint64 count = 0;    // positions taken into the current track

  // Takes a position; a new track first forgets the count and the stop passed.
  void update(bool newTrack, const recordTime_t& rt, const journeyPattern_t& jp, shapeId_t si,
              shapeVersion_t sv, offset_t of, FLQ::uint64 sn) {
    if (newTrack) {
      count = 0;
      hasStop = false;
    }
    recordTime = rt;
    journeyPattern = jp;
    shapeId = si;
    shapeVersion = sv;
    offset = of;
    seqnum = sn;
    ++count;
  }
  // Records a stop passed at rt.
  void update(const recordTime_t& rt, std::size_t sn) {
    stopTime = rt;
    stopNum = sn;
    hasStop = true;
  }
};

// A shape segment, named by the packed words of its two vertices (GIS_shapeYXAt). Ordered by y1,
// then y2, then x1, then x2.
struct link_t {
  FLQ::uint32 y1 = 0;
  FLQ::uint32 x1 = 0;
  FLQ::uint32 y2 = 0;
  FLQ::uint32 x2 = 0;

  friend bool operator<(const link_t& a, const link_t& b) {
    if (a.y1 != b.y1) return a.y1 < b.y1;
    if (a.y2 != b.y2) return a.y2 < b.y2;
    if (a.x1 != b.x1) return a.x1 < b.x1;
    return a.x2 < b.x2;
  }
};

// The smoothed speed measured over one segment; read only by traces.
struct link_state_t {
  FLQ::int64 updated = 0;     // seconds of the position time that last updated it
  FLQ::float64 avgSpeed = 0;  // m/s, smoothed
  FLQ::float64 obsSpeed = 0;  // always 0
  FLQ::float64 maxSpeed = 0;  // largest avgSpeed so far
};

using monitored_map_t = std::map<FLQ::ustring, monitored_state_t>;
using link_map_t = std::map<link_t, link_state_t>;
using cat_link_map_t = std::map<FLQ::int16, link_map_t>;

}  // namespace etaFused
