// Registers the history record types (and the notices and records they travel with) when the
// library is loaded, so the readers, the data-access methods and the host find them by type string.
#include "operators/eta/records/VersionedJourneyHistory.h"
#include "operators/history/records/HistoryRecords.h"
#include "operators/vehicle/projection-records/BusPositionRecord.h"
#include "records/HistoryNoticeRecords.h"

namespace com::orvik::qrl::pendar::lumo::main {
namespace {

template <class... T>
bool registerAll() {
  (FLQ::TupleRegistry::instance().add(T::descriptor()), ...);
  return true;
}

const bool kRegistered =
    registerAll<JourneyTimes, ShapeUpdateId, ShapeHistoryRing, SubmittedShapeVersion,
                PatternShapeId, SampleIntervalTrigger, JourneyPointHistoryRow,
                JourneyHistoryAccumulator, ShapeIdKey, HistoryQueryNotification,
                HistorySubmitNotification, VersionedJourneyHistory, siriHandler::CountParam>();

}  // namespace
}  // namespace com::orvik::qrl::pendar::lumo::main
