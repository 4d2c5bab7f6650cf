// JourneyShapeHistory::historyDBQuery::UpdateIDNotifyQuery: per HistoryQueryNotification one
// ShapeIdKey of the notice's shape (sampleInterval and notifyID are not read); window markers are
// passed on. No settings, no state.
#include "operators/history/records/HistoryRecords.h"
#include "platform/runtime/Functor.h"
#include "records/HistoryNoticeRecords.h"

namespace JourneyShapeHistory::historyDBQuery {
namespace {

namespace lumo = com::orvik::qrl::pendar::lumo::main;

class UpdateIDNotifyQuery : public FLQ::Functor<lumo::HistoryQueryNotification, lumo::ShapeIdKey> {
 public:
  using Functor::Functor;
  bool assign(const lumo::HistoryQueryNotification& in, lumo::ShapeIdKey& out) override {
    out.journeyShapeInJourneyPattern_ID = in.journeyShapeInJourneyPattern_ID;
    return true;
  }
};

FLQ_REGISTER_OPERATOR("JourneyShapeHistory::historyDBQuery::UpdateIDNotifyQuery",
                      UpdateIDNotifyQuery);

}  // namespace
}  // namespace JourneyShapeHistory::historyDBQuery
