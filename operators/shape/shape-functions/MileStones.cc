#include "operators/shape/shape-functions/MileStones.h"

#include <cmath>
#include <limits>

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

constexpr FLQ::int32 kMaxSampleInterval = std::numeric_limits<FLQ::int32>::max() / 50;
constexpr FLQ::int16 kMaxSeq = std::numeric_limits<FLQ::int16>::max();

void append(FLQ::list<MileStoneOffset>& out, FLQ::float64 offset, int seq) {
  MileStoneOffset& m = out.emplace_back();
  m.offset = offset;
  m.seq = static_cast<FLQ::int16>(seq);
}

}  // namespace

// The interior offsets grow by repeated addition while the loop runs down a remainder by repeated
// subtraction, both in float64 and in that order, so that the milestones of a published shape and
// of a shape request are the same numbers. Comparisons are strict: a remainder equal to the spacing
// ends the loop, and a last stop at a multiple of it gets that multiple once, as the end milestone.
void GetMileStoneOffsetList(const FLQ::list<StopOnShape>& stopList,
                            const FLQ::int32& sampleInterval,
                            FLQ::list<MileStoneOffset>& mileStoneOffsets) {
  mileStoneOffsets.clear();
  if (stopList.empty()) return;
  const FLQ::float64 maxOffset = stopList.back().offset;
  append(mileStoneOffsets, 0.0, 1);
  // Outside these bounds the loop would overflow the int32 spacing, never end, or number past
  // int16.
  if (sampleInterval < 1 || sampleInterval > kMaxSampleInterval || !std::isfinite(maxOffset)) {
    return;
  }
  const auto granularity = static_cast<FLQ::float64>(sampleInterval * 50);
  FLQ::float64 remaining = maxOffset;
  int seq = 2;
  if (maxOffset > granularity) {
    FLQ::float64 accumulated = 0.0;
    do {
      if (seq > kMaxSeq) break;  // more would follow: refused below
      accumulated += granularity;
      append(mileStoneOffsets, accumulated, seq);
      ++seq;
      remaining -= granularity;
    } while (remaining > granularity);
  }
  if (remaining > 0.0) {
    if (seq > kMaxSeq) {
      mileStoneOffsets.resize(1);
      return;
    }
    append(mileStoneOffsets, maxOffset, seq);
  }
}

FLQ::float64 GetMileAge(const FLQ::list<StopOnShape>& stopList) {
  if (stopList.empty()) return 0.0;
  return stopList.back().offset - stopList.front().offset;
}

}  // namespace com::orvik::qrl::pendar::lumo::main
