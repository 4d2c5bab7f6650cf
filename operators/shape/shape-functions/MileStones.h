// Milestones and mile age of a stop list: the fixed sampling points along a journey at which its
// history and predictions are measured, and the journey's length from first to last stop.
//
// Offsets are in the unit of the stop offsets (metres) and measured from the start of the journey's
// first route link, so the first milestone is always 0 even when the first stop lies further on.
// Neither function logs or fails; no state.
#pragma once

#include "platform/runtime/List.h"
#include "platform/runtime/Types.h"
#include "records/JourneyShapeRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {

// Empties `mileStoneOffsets`, then for a non-empty stop list with last offset T and spacing
// S = 50 * sampleInterval: (0, 1), every multiple of S strictly below T (by repeated addition), and
// T itself when T > 0, numbered from 1. Guards, each giving the single milestone (0, 1): a
// sampleInterval outside 1 ... 42,949,672 (S would not be a positive int32 product), a T that is
// not finite, or more milestones than an int16 seq can number.
void GetMileStoneOffsetList(const FLQ::list<StopOnShape>& stopList,
                            const FLQ::int32& sampleInterval,
                            FLQ::list<MileStoneOffset>& mileStoneOffsets);

// Last stop's offset minus first stop's offset; 0.0 for an empty list.
FLQ::float64 GetMileAge(const FLQ::list<StopOnShape>& stopList);

}  // namespace com::orvik::qrl::pendar::lumo::main
