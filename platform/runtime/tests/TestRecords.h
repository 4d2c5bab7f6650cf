// Record types used by the runtime's own tests.
#pragma once

#include "platform/runtime/Tuple.h"

namespace flqtest {

// Two float64 attributes; the type string names them in the same order as the member list that
// follows.
struct Point : FLQ::TupleBase<Point> {
  FLQ::float64 latitude = 0;
  FLQ::float64 longitude = 0;
  FLQ_TUPLE(Point, "tuple<float64 latitude,float64 longitude>", latitude, longitude)
};

// Used as a map key, in Everything's links and in ValueTest, so copies that are equal must find
// the same entry.
struct StopPair : FLQ::TupleBase<StopPair> {
  FLQ::ustring startStopRef;
  FLQ::ustring endStopRef;
  FLQ_TUPLE(StopPair, "tuple<ustring startStopRef,ustring endStopRef>", startStopRef, endStopRef)
};

// names() holds one function-local list shared by every Level, and a new Level starts at index 0
// of it.
struct Level : FLQ::Enum {
  static const Names& names() {
    static const Names kNames = {"low", "high"};
    return kNames;
  }
  Level() : Enum(names(), 0u) {}
};

// One attribute of each kind the tests cover, thirteen in all; the type string spells nested
// records inline, and blist<int8, 3> appears as list<int8>[3].
struct Everything : FLQ::TupleBase<Everything> {
  FLQ::int16 i16 = 0;
  FLQ::uint64 u64 = 0;
  FLQ::float32 f32 = 0;
  FLQ::boolean flag = false;
  FLQ::rstring raw;
  FLQ::ustring text;
  FLQ::timestamp when;
  FLQ::blob bytes;
  FLQ::list<FLQ::list<FLQ::int32>> nested;
  FLQ::blist<FLQ::int8, 3> bounded;
  FLQ::map<StopPair, FLQ::list<Point>> links;
  Level level;
  Point where;
  FLQ_TUPLE(Everything,
            "tuple<int16 i16,uint64 u64,float32 f32,boolean flag,rstring raw,ustring text,"
            "timestamp when,blob bytes,list<list<int32>> nested,list<int8>[3] bounded,"
            "map<tuple<ustring startStopRef,ustring endStopRef>,list<tuple<float64 latitude,"
            "float64 longitude>>> links,enum{low,high} level,"
            "tuple<float64 latitude,float64 longitude> where>",
            i16, u64, f32, flag, raw, text, when, bytes, nested, bounded, links, level, where)
};

// A single int64 attribute.
struct Count : FLQ::TupleBase<Count> {
  FLQ::int64 value = 0;
  FLQ_TUPLE(Count, "tuple<int64 value>", value)
};

}  // namespace flqtest
